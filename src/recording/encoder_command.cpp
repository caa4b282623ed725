#include "recording/encoder_command.hpp"

#include <array>
#include <cstdio>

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
  return TrimBlanks(s);
}

std::string ExpandFileTemplate(const std::string& tmpl, const std::string& extension, const LocalDateTime& now) {
  std::string s = tmpl;
  s = ReplaceAll(s, "%Y", std::to_string(now.year));
  s = ReplaceAll(s, "%M", TwoDigits(now.month));
  s = ReplaceAll(s, "%D", TwoDigits(now.day));
  s = ReplaceAll(s, "%h", TwoDigits(now.hour));
  s = ReplaceAll(s, "%m", TwoDigits(now.minute));
  s = ReplaceAll(s, "%s", TwoDigits(now.second));
  return TrimBlanks(CleanFileName(s)) + "." + extension;
}

std::string LookupFontFile(Registry& reg, const std::string& family) {
  auto file = reg.ReadString(RegRoot::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                             family + " (TrueType)");
  return file ? *file : "arial.ttf";
}

std::string ResolveAudioDeviceId(const std::string& trimmedId, bool deviceExists) {
  const std::string id = deviceExists && !trimmedId.empty() ? trimmedId : "krvaudiorecorder";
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
    return " -filter_complex \"[0:v]drawtext=fontfile=C\\\\:/Windows/Fonts/" + in.fontFile +
           ":text=" + QuoteDrawtextText(in.watermarkText) + ": fontcolor=0x" + in.textColor +
           ": fontsize=" + in.fontSize + box + ": shadowcolor=black:shadowx=2:shadowy=1:" + in.position + "\"";
  }
  if (in.watermarkType == 2)
    return " -i \"" + in.picture + "\" -filter_complex \"overlay=" + in.position + "\"";
  return {};
}

std::string BuildRecorderCommandLine(const RecorderCommandInputs& in) {
  const std::string fps = std::to_string(in.frameRate);
  std::string cmd = "\"" + in.addonFolder + in.encoderFileName + "\" -y -rtbufsize 100M -f dshow";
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
  if (in.recAudio && in.audioCodec == 1) cmd += " -c:a libmp3lame -qscale:a 0";
  cmd += " \"" + in.outputFile + "\"";
  return cmd;
}

}  // namespace krv
