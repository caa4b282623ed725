#include "recording/encoder_command.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/strings.hpp"

namespace krv {
namespace {

constexpr std::array<const char*, 9> kPresets = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                                 "medium",    "slow",      "slower",   "veryslow"};
constexpr std::array<const char*, 6> kQualities = {"16", "19", "22", "25", "30", "35"};

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Windows drops dots and blanks at the end of a name.
std::string TrimNameEnd(std::string name) {
  while (!name.empty() && (name.back() == '.' || IsBlankOrControl(name.back()))) name.pop_back();
  return name;
}

// At most `room` UTF-16 units, cut between characters, with no dot or blank left at the end.
std::string CapName(const std::string& name, size_t room) {
  size_t units = 0, end = 0;
  for (size_t i = 0; i < name.size();) {
    const unsigned char lead = static_cast<unsigned char>(name[i]);
    size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    bytes = std::min(bytes, name.size() - i);
    units += lead >= 0xF0 ? 2 : 1;
    if (units > room) break;
    i += bytes;
    end = i;
  }
  return TrimNameEnd(name.substr(0, end));
}

// Stand-ins for a font whose file is gone: sans-serif families Windows has, then those Wine
// registers from the host's fonts. Symbol fonts would draw the text as pictures.
constexpr std::array<const char*, 6> kStandInFonts = {"Arial",       "Segoe UI",   "Tahoma",
                                                      "Verdana",     "DejaVu Sans", "Liberation Sans"};

bool IsFullPath(const std::string& path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     (path[2] == '\\' || path[2] == '/');
  return drive || path.rfind("\\\\", 0) == 0;
}

// The files registered for a family: per user first, then for the machine.
std::vector<std::string> RegisteredFontFiles(Registry& reg, const std::string& family, const std::string& fontsFolder) {
  std::vector<std::string> files;
  for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
    for (const char* kind : {" (TrueType)", " (OpenType)"}) {
      const std::string value = TrimBlanks(reg.ReadString(root, kFontsRegistryKey, family + kind).value_or(""));
      if (!value.empty()) files.push_back(IsFullPath(value) ? value : fontsFolder + "\\" + value);
    }
  }
  return files;
}

}  // namespace

std::string EncoderFileName() {
  // Kept scrambled so the name is not a plain string in the binary; built once per call.
  static constexpr unsigned char kScrambled[] = {0x06, 0x3c, 0x3c, 0x37, 0x2a, 0x3f,
                                                 0x3d, 0x74, 0x3f, 0x22, 0x3f};
  std::string name;
  for (unsigned char c : kScrambled) name += static_cast<char>(c ^ 0x5A);
  return name;
}

std::string PresetName(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(kPresets.size()) ? kPresets[static_cast<size_t>(index)]
                                                                     : kPresets[0];
}

std::string QualityValue(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(kQualities.size()) ? kQualities[static_cast<size_t>(index)]
                                                                       : kQualities[2];
}

std::string TrimBlanks(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlankOrControl(text[b])) ++b;
  while (e > b && IsBlankOrControl(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string CleanFileName(const std::string& text) {
  std::string s = text;
  s = ReplaceAll(s, "&#39;", "'");
  s = ReplaceAll(s, "&amp;", "&");
  s = ReplaceAll(s, "&#34;", "\"");
  s = ReplaceAll(s, "&quot;", "\"");
  s = ReplaceAll(s, "\r\n", " ");
  s = ReplaceAll(s, "\\u0026", "&");
  for (char c : std::string("\\/:*?\"<>|\r\n")) {
    const bool toUnderscore = c == '\\' || c == '/' || c == '|';
    s = ReplaceAll(s, std::string(1, c), toUnderscore ? "_" : "");
  }
  s = TrimBlanks(s);
  // A control character inside the name would make the file impossible to create.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  return s;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

size_t FileNameRoom(const std::string& folder, const std::string& extension) {
  std::string_view base = folder;
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.remove_suffix(1);
  const size_t used = Utf16Length(base) + 1 + 1 + Utf16Length(extension) + kDerivedNameRoom;
  return used < kMaxPathLength ? std::max<size_t>(kMaxPathLength - used, 1) : 1;
}

bool IsReservedDeviceName(std::string_view name) {
  // Windows takes the part before the first dot, blanks at its end ignored, as the device.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = ToUpperAscii(base);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (base == device) return true;
  if (base.rfind("COM", 0) != 0 && base.rfind("LPT", 0) != 0) return false;
  const std::string_view number = std::string_view(base).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // The superscript digits one to three (UTF-8) name the same ports.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string ExpandFileTemplate(const std::string& tmpl, const std::string& extension, const LocalDateTime& now,
                               size_t room) {
  std::string s = tmpl;
  s = ReplaceAll(s, "%Y", std::to_string(now.year));
  s = ReplaceAll(s, "%M", TwoDigits(now.month));
  s = ReplaceAll(s, "%D", TwoDigits(now.day));
  s = ReplaceAll(s, "%h", TwoDigits(now.hour));
  s = ReplaceAll(s, "%m", TwoDigits(now.minute));
  s = ReplaceAll(s, "%s", TwoDigits(now.second));
  s = CapName(TrimNameEnd(TrimBlanks(CleanFileName(s))), room);
  // "NUL.mp4" is the null device, not a file: the recording would go nowhere.
  if (IsReservedDeviceName(s)) s = CapName("_" + s, room);
  return s + "." + extension;
}

FontFileChoice LookupFontFile(Registry& reg, const std::string& family, const std::string& fontsFolder,
                              const std::function<bool(const std::string&)>& fileExists) {
  const auto own = RegisteredFontFiles(reg, family, fontsFolder);
  for (const auto& file : own)
    if (fileExists(file)) return {file, {}};
  const std::string why = own.empty() ? " is not installed" : " has no file at " + own.front();
  for (const char* standIn : kStandInFonts) {
    if (EqualsNoCase(standIn, family)) continue;
    for (const auto& file : RegisteredFontFiles(reg, standIn, fontsFolder))
      if (fileExists(file)) return {file, "Inf - Watermark font " + family + why + "; " + standIn + " stands in"};
  }
  return {{}, "Inf - Watermark font " + family + why + ", and no other font file was found"};
}

std::string FilterFontPath(const std::string& path) {
  // Two parsers take the value apart: the filter-graph parser first ("[],;" end a filter),
  // then the option parser (":" ends the value); both take a backslash as an escape and
  // "'" as a quote. Forward slashes keep the separators out of it.
  std::string option;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == ':' || c == '\'') option += '\\';
    option += c;
  }
  std::string graph;
  for (char c : option) {
    if (std::string_view("\\'[],;").find(c) != std::string_view::npos) graph += '\\';
    graph += c;
  }
  return graph;
}

std::string ResolveAudioDeviceId(const std::string& trimmedId, bool deviceExists) {
  const std::string id = deviceExists && !trimmedId.empty() ? trimmedId : kDesktopAudioSource;
  return ReplaceAll(id, ":", "_");
}

std::string QuoteDrawtextText(const std::string& text) {
  // Three readers take the text apart in turn: the command-line parser (double quotes), the
  // filter-graph parser (the single quotes protect "[],;" and backslashes), the option parser
  // (backslash escapes, ":" ends the value) and drawtext's own expansion ("%" and "\").
  std::string optionLevel;
  for (char c : text) {
    switch (c) {
      case '\'': optionLevel += '`'; break;
      case '%': optionLevel += "\\\\%"; break;
      case '\\': optionLevel += "\\\\\\\\"; break;
      case ':': optionLevel += "\\:"; break;
      default: optionLevel += c;
    }
  }
  // Inside the double-quoted argument a quote is written \" and the backslashes right
  // before it are doubled, so they reach the filter parser unchanged.
  std::string out = "'";
  size_t backslashes = 0;
  for (char c : optionLevel) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2, '\\');
      out += "\\\"";
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  out.append(backslashes, '\\');
  out += "'";
  return out;
}

std::string WatermarkOption(const RecorderCommandInputs& in) {
  if (in.watermarkType == 1) {
    const std::string box = in.boxUse ? ": box=1: boxcolor=0x" + in.boxColor + "@0.5: boxborderw=5" : "";
    return " -filter_complex \"[0:v]drawtext=fontfile=" + FilterFontPath(in.fontFile) +
           ":text=" + QuoteDrawtextText(in.watermarkText) + ": fontcolor=0x" + in.textColor +
           ": fontsize=" + in.fontSize + box + ": shadowcolor=black:shadowx=2:shadowy=1:" + in.position + "\"";
  }
  if (in.watermarkType == 2)
    return " -i \"" + in.picture + "\" -filter_complex \"overlay=" + in.position + "\"";
  return {};
}

std::string BuildRecorderCommandLine(const RecorderCommandInputs& in) {
  const std::string fps = std::to_string(in.frameRate);
  // -n: should the name be taken after all by the time the encoder starts, it ends rather than
  // writing over somebody's file.
  std::string cmd = "\"" + in.addonFolder + in.encoderFileName + "\" -n -rtbufsize 100M -f dshow";
  cmd += " -framerate " + fps;
  cmd += " -i video=\"krvscreenrecorder\"";
  if (in.recAudio) cmd += ":audio=\"" + in.audioDeviceId + "\"";
  cmd += WatermarkOption(in);
  cmd += " -vcodec libx264 -r " + fps;
  cmd += " -threads 0";
  cmd += " -preset " + PresetName(in.preset);
  cmd += " -crf " + QualityValue(in.quality);
  if (in.width % 2 == 0 && in.height % 2 == 0) cmd += " -pix_fmt yuv420p";
  cmd += " -force_key_frames \"expr:gte(t,n_forced*2)\"";
  // The sound source delivers what it gathered while a busy machine set the graph up, all at
  // once and before the first picture is encoded: the default queue of 128 packets then ends
  // the recording ("Too many packets buffered").
  cmd += " -max_muxing_queue_size 4096";
  if (in.recAudio && in.audioCodec == 1) cmd += " -c:a libmp3lame -qscale:a 0";
  cmd += " \"" + in.outputFile + "\"";
  return cmd;
}

}  // namespace krv
