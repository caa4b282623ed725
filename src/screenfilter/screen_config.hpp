#pragma once
// The screen source's configuration: the per-user registry values the program writes
// before each recording, read once when the source is opened.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace krv::screen {

inline constexpr char kConfigKey[] = "Software\\Korvane Screen Recorder";
inline constexpr int kDefaultFps = 30;
inline constexpr int kMaxFps = 60;
// Largest frame side we deliver; larger values would ask for absurd sample buffers.
inline constexpr int32_t kMaxSide = 8192;

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct Highlight {
  bool enabled = false;
  uint8_t alpha = 140;
  uint8_t red = 0xFF;
  uint8_t green = 0xFF;
  uint8_t blue = 0x33;
  bool operator==(const Highlight&) const = default;
};

struct ScreenConfig {
  Rect area;            // virtual-screen rectangle; in window mode only its size counts
  int fps = kDefaultFps;
  // Nothing is captured: black frames of the neutral size and rate. The source is listed as a
  // camera to every program, so unless the recorder asked for a picture it shows none.
  bool blank = false;
  bool showCursor = false;
  uint32_t window = 0;  // window handle to follow; 0 captures 'area'
  Highlight highlight;
  // Process id of the program that started the recording ("RecPID"); 0 when none. When that
  // process is gone the stream ends, so the encoder finishes a playable file by itself.
  uint32_t ownerPid = 0;
  // That process's start stamp ("RecPIDTime", ProcessStartStamp); 0 when not given.
  uint32_t ownerStartStamp = 0;
};

// One DWORD value of the configuration key; nullopt when missing or not a DWORD.
using ValueReader = std::function<std::optional<uint32_t>(const char* name)>;

// What the source delivers when the recorder asked for nothing: the neutral configuration
// (1 x 1, which the encoder's 4:2:0 output needs as 2 x 2, at 1 frame a second), blank.
ScreenConfig NeutralScreenConfig(const Rect& virtualScreen);

// Without a size of at least 2 x 2 in "RecW" and "RecH" (nothing stored, the neutral values,
// a zero or negative size) the configuration is the neutral one, blank; the recording program
// ("RecPID", "RecPIDTime") is kept. Otherwise missing or out-of-range values fall back: the
// frame rate to 30 (above 60 to 60), sides above kMaxSide to kMaxSide and odd ones down to
// even, the position to the virtual screen's origin and onto the virtual screen when outside
// it, colour and opacity to the program's defaults (above 255 to 255).
ScreenConfig ReadScreenConfig(const ValueReader& read, const Rect& virtualScreen);

// What the source does about the recording program it was given ("RecPID", "RecPIDTime"),
// from how opening that process went: watch it (the stream ends when it ends), take it as gone
// (it died before the encoder opened the source, or its id now names another process), or
// not watch at all (it cannot be opened); `log` says why, for the encoder's output.
enum class OwnerWatch { Watch, Gone, Off };
struct OwnerCheck {
  OwnerWatch watch = OwnerWatch::Off;
  std::string log;  // empty when there is nothing to say
};
// What opening a process that no longer exists fails with.
inline constexpr uint32_t kErrorInvalidParameter = 87;
// `openError` counts when !opened; `actualStamp` is the opened process's start stamp when known.
OwnerCheck CheckOwner(uint32_t pid, uint32_t expectedStamp, bool opened, uint32_t openError,
                      std::optional<uint32_t> actualStamp);

// The configuration the source goes by once it knows about the recording program: values left
// by a program that is gone are nobody's request any more, so the neutral configuration
// (blank) replaces them; the stream then ends at once, as when the program ends mid-recording.
ScreenConfig ConfigForOwner(const ScreenConfig& read, OwnerWatch watch, const Rect& virtualScreen);

}  // namespace krv::screen
