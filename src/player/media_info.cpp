/*
 * Turns the text ffmpeg prints about a file into a MediaInfo, and formats that as the lines the
 * player reports. ParseEncoderDescription walks the text line by line, takes stream details only
 * from the section of input 0, and hands the first usable video and audio lines to ParseVideo and
 * ParseAudio. Those split the description at commas and recognise each part by its shape, not its
 * place. DisplaySize then works out the shown size, which both IdentifyLines and VideoOutLine rely
 * on.
 */
#include "player/media_info.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/strings.hpp"

namespace krv::player {
namespace {

// Splits at commas that are not inside parentheses: "yuv420p(tv, bt709)" stays one part.
std::vector<std::string> SplitTopLevel(std::string_view s) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '(' || c == '[') ++depth;
    // A stray closing bracket is ignored; a negative depth would stop later commas from splitting.
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Added even when empty, so there is at least one part and callers may read parts[0].
  parts.push_back(Trim(cur));
  return parts;
}

bool ParseSize(std::string_view token, int* w, int* h) {
  // "1280x800" possibly followed by " [SAR 1:1 DAR 8:5]"; "0x31637661" is a codec tag, not a size.
  const size_t x = token.find('x');
  if (x == 0 || x == std::string_view::npos) return false;
  size_t end = token.find(' ');
  if (end == std::string_view::npos) end = token.size();
  // An x after the first space belongs to a later word, not to a size.
  if (x > end) return false;
  int a = 0, b = 0;
  for (size_t i = 0; i < x; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) return false;
    a = a * 10 + (token[i] - '0');
    // Checked after each digit, so the number cannot overflow an int however long the digits run.
    if (a > 100000) return false;
  }
  if (x + 1 >= end) return false;
  for (size_t i = x + 1; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) return false;
    b = b * 10 + (token[i] - '0');
    if (b > 100000) return false;
  }
  // A short code such as "0x1234" passes both digit loops and is turned away here.
  if (token[0] == '0' || a == 0 || b == 0) return false;
  *w = a;
  *h = b;
  return true;
}

double LeadingNumber(std::string_view token, bool* ok) {
  std::string t(token);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  *ok = end != t.c_str() && std::isfinite(v);
  return v;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string FirstWord(std::string_view s) {
  const std::string t = Trim(s);
  return t.substr(0, t.find(' '));
}

void ParseVideo(std::string_view desc, MediaInfo* m) {
  const auto parts = SplitTopLevel(desc);
  m->videoCodec = FirstWord(parts[0]);
  double tbr = 0;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    int w, h;
    // The first size wins; later parts that look like one are not taken.
    if (!m->width && ParseSize(p, &w, &h)) {
      m->width = w;
      m->height = h;
      const size_t sar = p.find("[SAR ");
      if (sar != std::string::npos) {
        int n = 0, d = 0;
        // "SAR 4:3" gives 1.333. A zero or unreadable ratio leaves sampleAspect as it was.
        if (std::sscanf(p.c_str() + sar + 5, "%d:%d", &n, &d) == 2 && n > 0 && d > 0) m->sampleAspect = double(n) / d;
      }
      continue;
    }
    bool ok = false;
    if (EndsWith(p, " fps")) {
      const double v = LeadingNumber(p, &ok);
      if (ok && v > 0) m->fps = v;
    } else if (EndsWith(p, " tbr")) {
      // "30k tbr" means 30000.
      double v = LeadingNumber(p, &ok);
      if (ok && p.find('k') != std::string::npos) v *= 1000;
      if (ok && v > 0) tbr = v;
    }
  }
  // tbr only stands in when no usable fps was found, so it is held back until all parts are read,
  // whichever came first.
  if (m->fps <= 0) m->fps = tbr;
  // The rate must end up above zero, because the player divides by it to get a frame's duration.
  if (m->fps <= 0 || m->fps > 1000) m->fps = 25;
}

void ParseAudio(std::string_view desc, MediaInfo* m) {
  const auto parts = SplitTopLevel(desc);
  m->audioCodec = FirstWord(parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    bool ok = false;
    if (EndsWith(p, " Hz")) {
      const double v = LeadingNumber(p, &ok);
      if (ok && v > 0) m->sampleRate = static_cast<int>(v);
    } else if (p == "mono") {
      m->channels = 1;
    } else if (p == "stereo") {
      m->channels = 2;
    } else if (p.rfind("5.1", 0) == 0) {
      // Only the start is compared, so "5.1(side)" counts as six channels too.
      m->channels = 6;
    } else if (p.rfind("7.1", 0) == 0) {
      m->channels = 8;
    } else if (EndsWith(p, " channels")) {
      const double v = LeadingNumber(p, &ok);
      if (ok && v > 0) m->channels = static_cast<int>(v);
    }
  }
  // A layout not recognised above is treated as stereo.
  if (m->channels <= 0) m->channels = 2;
}

}  // namespace

MediaInfo ParseEncoderDescription(std::string_view text) {
  MediaInfo m;
  bool inInput0 = false;
  size_t pos = 0;
  std::string lastLine;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty()) continue;
    if (line.rfind("Input #", 0) == 0) {
      // The header of another input switches this off again, so its streams do not mix with those
      // of input 0.
      inInput0 = line.rfind("Input #0,", 0) == 0;
      if (inInput0) {
        const std::string rest = Trim(line.substr(9));
        // Only the first name of a list is kept: "mov,mp4,m4a, from ..." gives "mov".
        m.demuxer = Trim(rest.substr(0, rest.find_first_of(", ")));
      }
      continue;
    }
    if (line.rfind("Output #", 0) == 0) inInput0 = false;
    if (!inInput0) {
      // Outside input 0 a known failure message becomes the error, the last match winning;
      // lastLine is kept as a fallback for failures not listed here.
      if (line.find("No such file or directory") != std::string::npos ||
          line.find("Invalid data found") != std::string::npos || line.find("Permission denied") != std::string::npos)
        m.error = line;
      lastLine = line;
      continue;
    }
    if (line.rfind("Duration: ", 0) == 0) {
      int hh = 0, mm = 0;
      double ss = 0;
      // "00:01:30.50" gives 90.5 seconds. "N/A" does not match and leaves the length unset, which
      // the player treats as unknown.
      if (std::sscanf(line.c_str() + 10, "%d:%d:%lf", &hh, &mm, &ss) == 3) m.length = hh * 3600.0 + mm * 60.0 + ss;
      const size_t st = line.find("start: ");
      if (st != std::string::npos) {
        bool ok = false;
        const double v = LeadingNumber(std::string_view(line).substr(st + 7), &ok);
        if (ok) m.startTime = v;
      }
      continue;
    }
    if (line.rfind("Stream #0:", 0) == 0) {
      const size_t v = line.find(": Video: ");
      const size_t a = line.find(": Audio: ");
      // Cover art is listed as a video stream marked "attached pic"; skipping it lets a music file
      // count as sound only.
      if (v != std::string::npos && !m.hasVideo && line.find("attached pic") == std::string::npos) {
        m.hasVideo = true;
        ParseVideo(std::string_view(line).substr(v + 9), &m);
      } else if (a != std::string::npos && !m.hasAudio) {
        m.hasAudio = true;
        ParseAudio(std::string_view(line).substr(a + 9), &m);
      }
    }
  }
  m.ok = (m.hasVideo && m.width > 0) || (m.hasAudio && m.sampleRate > 0);
  // A video stream without a readable size cannot be drawn, so it is dropped and the file may
  // still play as sound.
  if (m.hasVideo && m.width <= 0) m.hasVideo = false;
  if (!m.ok && m.error.empty()) m.error = lastLine.empty() ? "no playable stream" : lastLine;
  return m;
}

void DisplaySize(const MediaInfo& m, double aspectOverride, int* w, int* h) {
  *h = m.height;
  // The height is kept and the width follows the aspect: 720x576 with sample aspect 16:15 gives
  // 1.333 and a width of 768. With no height the aspect is 0 and the stored width is returned.
  const double aspect = aspectOverride > 0 ? aspectOverride : m.height > 0 ? m.width * m.sampleAspect / m.height : 0;
  *w = aspect > 0 ? static_cast<int>(std::lround(m.height * aspect)) : m.width;
}

std::vector<std::string> IdentifyLines(const MediaInfo& m, std::string_view fileName) {
  std::vector<std::string> out;
  char buf[256];
  out.push_back("ID_FILENAME=" + std::string(fileName));
  if (m.hasVideo) out.push_back("ID_VIDEO_ID=0");
  // Audio takes id 1 behind a video stream, and id 0 when it is alone.
  if (m.hasAudio) out.push_back("ID_AUDIO_ID=" + std::string(m.hasVideo ? "1" : "0"));
  out.push_back("ID_DEMUXER=" + (m.demuxer.empty() ? std::string("lavf") : m.demuxer));
  if (m.hasVideo) {
    out.push_back("ID_VIDEO_FORMAT=" + ToUpperAscii(m.videoCodec));
    out.push_back("ID_VIDEO_WIDTH=" + std::to_string(m.width));
    out.push_back("ID_VIDEO_HEIGHT=" + std::to_string(m.height));
    std::snprintf(buf, sizeof buf, "ID_VIDEO_FPS=%.3f", m.fps);
    out.push_back(buf);
    int dw, dh;
    // Zero means no override, so this reports the file's own aspect even when the user has set
    // another.
    DisplaySize(m, 0, &dw, &dh);
    std::snprintf(buf, sizeof buf, "ID_VIDEO_ASPECT=%.4f", dh > 0 ? double(dw) / dh : 0.0);
    out.push_back(buf);
  }
  if (m.hasAudio) {
    out.push_back("ID_AUDIO_FORMAT=" + ToUpperAscii(m.audioCodec));
    out.push_back("ID_AUDIO_RATE=" + std::to_string(m.sampleRate));
    out.push_back("ID_AUDIO_NCH=" + std::to_string(m.channels));
  }
  std::snprintf(buf, sizeof buf, "ID_START_TIME=%.2f", m.startTime);
  out.push_back(buf);
  std::snprintf(buf, sizeof buf, "ID_LENGTH=%.2f", m.length);
  out.push_back(buf);
  // A file of unknown length is reported as not seekable.
  out.push_back(m.length > 0 ? "ID_SEEKABLE=1" : "ID_SEEKABLE=0");
  return out;
}

std::string VideoOutLine(const MediaInfo& m, double aspectOverride) {
  int dw, dh;
  DisplaySize(m, aspectOverride, &dw, &dh);
  char buf[128];
  std::snprintf(buf, sizeof buf, "VO: [krv] %dx%d => %dx%d BGRA", m.width, m.height, dw, dh);
  return buf;
}

}  // namespace krv::player
