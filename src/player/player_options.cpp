/*
 * Reads the player's arguments into PlayerOptions and builds the ffmpeg command lines for probing,
 * picture and sound. Bad options do not stop parsing: each adds a message and leaves the rest to
 * be read. The three command builders return one string for a Windows command line, so the program
 * path and the input name pass through QuoteArg, and both decoders send raw data to standard
 * output.
 */
#include "player/player_options.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "player/slave_command.hpp"

namespace krv::player {
namespace {

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Reads decimal, or hex after "0x". Base 10 is given explicitly, so "010" is ten and not octal.
bool ParseUnsigned(const std::string& s, uint64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  // strtoull itself would skip leading blanks and accept a sign, turning "-1" into a huge value;
  // demanding a digit first refuses both.
  if (!hex && !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  const unsigned long long v = std::strtoull(s.c_str(), &end, hex ? 16 : 10);
  if (end != s.c_str() + s.size()) return false;
  *out = v;
  return true;
}

}  // namespace

// "16:9" gives about 1.778 and "2.35:1" gives 2.35. Both sides must be above 0, which also rules
// out a division by zero; "1:2:3" fails because "2:3" is not a number.
double ParseAspect(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    auto v = ParseNumber(text);
    return v && *v > 0 ? *v : 0;
  }
  auto a = ParseNumber(text.substr(0, colon));
  auto b = ParseNumber(text.substr(colon + 1));
  if (!a || !b || *a <= 0 || *b <= 0) return 0;
  return *a / *b;
}

// Anything without a leading dash, and a lone "-", is taken as the file; the last one wins.
PlayerOptions ParsePlayerArgs(const std::vector<std::string>& args) {
  PlayerOptions o;
  // Options that take a value, and what they do with it.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      o.file = a;
      continue;
    }
    // One dash or two are accepted, so "-quiet" and "--quiet" are the same option.
    const std::string name = a.substr(a[1] == '-' ? 2 : 1);
    if (name == "quiet") o.quiet = true;
    else if (name == "slave") o.slave = true;
    else if (name == "identify") o.identify = true;
    else if (name == "framedrop" || name == "hardframedrop") o.frameDrop = true;
    else if (name == "idx" || name == "forceidx") o.reIndex = true;
    else if (name == "nosound") o.noSound = true;
    else if (name == "v") o.verbose = true;
    else if (name == "wid" || name == "colorkey" || name == "autosync" || name == "vo" || name == "ao" ||
             name == "font" || name == "aspect") {
      if (i + 1 >= args.size()) {
        o.messages.push_back("Option -" + name + " needs a value; ignored.");
        continue;
      }
      // The next argument is consumed whatever it looks like, even with a leading dash or a bad
      // value, so it is not read again as an option or file.
      const std::string& v = args[++i];
      uint64_t n = 0;
      if (name == "wid") {
        if (ParseUnsigned(v, &n)) o.wid = n;
        else o.messages.push_back("Option -wid: bad window handle '" + v + "'; ignored.");
      } else if (name == "colorkey") {
        // The limit is checked on the 64-bit value, before the cast could cut off high bits.
        if (ParseUnsigned(v, &n) && n <= 0xFFFFFF) o.colorKey = static_cast<uint32_t>(n);
        else o.messages.push_back("Option -colorkey: bad colour '" + v + "'; ignored.");
      } else if (name == "autosync") {
        if (ParseUnsigned(v, &n) && n <= 10000) o.autoSync = static_cast<int>(n);
        else o.messages.push_back("Option -autosync: bad value '" + v + "'; ignored.");
      } else if (name == "vo") {
        o.videoOut = v;
      } else if (name == "ao") {
        o.audioOut = v;
      } else if (name == "font") {
        o.font = v;
      } else {
        // A malformed value stores 0, which means the file's own aspect.
        o.aspect = ParseAspect(v);
        if (o.aspect <= 0) o.messages.push_back("Option -aspect: bad value '" + v + "'; ignored.");
      }
    } else {
      o.messages.push_back("Unknown option " + a + " ignored.");
    }
  }
  // Checked after the loop so that only the last -ao counts.
  if (o.audioOut == "null") o.noSound = true;
  return o;
}

std::string QuoteArg(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Doubles the pending backslashes and adds one to escape the quote: one backslash before a
    // quote becomes three.
    if (c == '"') out.append(slashes * 2 + 1, '\\');
    else out.append(slashes, '\\');
    slashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes must be doubled or they would escape it.
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

std::string EncoderInput(const std::string& file) { return "file:" + file; }

// Names no output: ffmpeg prints the description of the input and then stops, so a failing exit
// code is normal here.
std::string ProbeCommand(const std::string& ffmpeg, const std::string& file) {
  return QuoteArg(ffmpeg) + " -hide_banner -nostdin -i " + QuoteArg(EncoderInput(file));
}

// The raw stream has no headers, so the reader must use the same w, h and fps: each frame is w * h
// * 4 bytes. As an example of the colour mapping, brightness 50 becomes 0.50 and contrast -25
// becomes 0.75.
std::string VideoDecoderCommand(const std::string& ffmpeg, const std::string& file, double start, int w, int h,
                                double fps, const ColourAdjust& colours) {
  std::string filters = "scale=" + std::to_string(w) + ":" + std::to_string(h);
  if (!colours.Neutral()) {
    // The controller's -100..100 ranges onto the filter's: brightness -1..1, contrast and
    // saturation 0..2 with 1 neutral.
    filters += ",eq=brightness=" + Fixed(colours.brightness / 100.0, 2) +
               ":contrast=" + Fixed(1.0 + colours.contrast / 100.0, 2) +
               ":saturation=" + Fixed(1.0 + colours.saturation / 100.0, 2);
  }
  std::string cmd = QuoteArg(ffmpeg) + " -hide_banner -nostdin -loglevel error";
  // Placed before -i, -ss seeks in the input instead of decoding and discarding everything up to
  // the start.
  if (start > 0) cmd += " -ss " + Fixed(start, 3);
  cmd += " -i " + QuoteArg(EncoderInput(file)) + " -map 0:v:0 -an -sn -vf " + filters +
         " -r " + Fixed(fps, 3) + " -pix_fmt bgra -f rawvideo -";
  return cmd;
}

// Splits the speed into factors whose product is the speed: 5 gives 2, 2 and 1.25, while 0.2 gives
// 0.5, 0.5 and 0.8.
std::string TempoFilter(double speed) {
  // Zero and negative speeds must stop here, since dividing them by 0.5 would never bring them up
  // to 0.5 and the second loop would not end.
  if (std::fabs(speed - 1.0) < 1e-6 || speed <= 0) return {};
  std::string chain;
  auto add = [&](double f) {
    if (!chain.empty()) chain.push_back(',');
    chain.append("atempo=");
    chain.append(Fixed(f, 4));
  };
  while (speed > 2.0) {
    add(2.0);
    speed /= 2.0;
  }
  while (speed < 0.5) {
    add(0.5);
    speed /= 0.5;
  }
  // Skips a remainder of practically 1, as left by a speed a hair above 2.
  if (std::fabs(speed - 1.0) > 1e-6) add(speed);
  return chain;
}

// The start is media time and is not scaled by the speed. The output has no header either, so the
// reader must assume the same rate and channels, at 2 bytes per sample.
std::string AudioDecoderCommand(const std::string& ffmpeg, const std::string& file, double start, int rate,
                                int channels, double speed) {
  std::string cmd = QuoteArg(ffmpeg) + " -hide_banner -nostdin -loglevel error";
  if (start > 0) cmd += " -ss " + Fixed(start, 3);
  cmd += " -i " + QuoteArg(EncoderInput(file)) + " -map 0:a:0 -vn -sn";
  const std::string tempo = TempoFilter(speed);
  if (!tempo.empty()) cmd += " -af " + tempo;
  cmd += " -ac " + std::to_string(channels) + " -ar " + std::to_string(rate) + " -f s16le -acodec pcm_s16le -";
  return cmd;
}

}  // namespace krv::player
