#pragma once
// The player's command line and the encoder command lines it runs for decoding.
#include <cstdint>
#include <string>
#include <vector>

namespace krv::player {

struct PlayerOptions {
  bool quiet = false, slave = false, identify = false, frameDrop = false, reIndex = false;
  bool noSound = false;
  bool verbose = false;     // "-v": timing lines for benchmarks
  std::string audioOut;     // "-ao" driver; "null" plays no sound
  std::string videoOut;     // "-vo" driver; accepted, we always draw with GDI
  uint64_t wid = 0;         // window to draw into; 0: a window of our own
  uint32_t colorKey = 0x101010;
  double aspect = 0;        // display aspect override; 0: the file's own
  int autoSync = 0;
  std::string font;
  std::string file;
  std::vector<std::string> messages;  // one line per ignored or malformed option
};

PlayerOptions ParsePlayerArgs(const std::vector<std::string>& args);

// "4:3", "16:9", "2.35:1" or a plain number; 0 when malformed.
double ParseAspect(const std::string& text);

// One argument quoted for a Windows command line (CommandLineToArgvW rules).
std::string QuoteArg(const std::string& arg);

struct ColourAdjust {
  int brightness = 0, contrast = 0, saturation = 0;  // -100..100
  bool Neutral() const { return brightness == 0 && contrast == 0 && saturation == 0; }
};

// The input argument for the encoder: a plain file name always reads the file, never a
// protocol the name happens to start with.
std::string EncoderInput(const std::string& file);

std::string ProbeCommand(const std::string& ffmpeg, const std::string& file);
// Raw BGRA frames of `w` x `h` at the file's frame rate from `start` seconds on.
std::string VideoDecoderCommand(const std::string& ffmpeg, const std::string& file, double start, int w, int h,
                                double fps, const ColourAdjust& colours);
// Interleaved signed 16-bit PCM at `rate` and `channels` from `start`; a speed other than 1
// keeps the pitch through the tempo filter.
std::string AudioDecoderCommand(const std::string& ffmpeg, const std::string& file, double start, int rate,
                                int channels, double speed);
// The tempo filter chain for a speed (each stage takes 0.5..2.0); empty for 1.0.
std::string TempoFilter(double speed);

}  // namespace krv::player
