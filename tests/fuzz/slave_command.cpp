// A slave session on the preview player's standard input: LF-terminated command lines, each
// parsed and carried out on the player's state the way the player's loop does it.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "player/player_core.hpp"
#include "player/slave_command.hpp"

namespace {

// Both bounds are inclusive, and NaN or infinity counts as outside.
bool Within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view session(reinterpret_cast<const char*>(data), size);
  constexpr double kLength = 12.5;
  krv::player::PlayerCore core(kLength, "C:\\Videos\\Video_20250307_090502.mp4");
  krv::player::PlaybackState now;
  // With <= the text after the last LF is parsed too, even when empty: "a\n" gives "a" and then
  // "", and empty input gives one empty line. Then pos becomes size + 1 and the loop ends.
  for (size_t pos = 0; pos <= session.size();) {
    size_t end = session.find('\n', pos);
    if (end == std::string_view::npos) end = session.size();
    const std::string_view line = session.substr(pos, end - pos);
    pos = end + 1;

    std::string error;
    const auto command = krv::player::ParseCommand(line, &error);
    // A refused line must leave a reason in error; the session then goes on with the state
    // unchanged.
    if (!command) {
      if (error.empty()) __builtin_trap();
      continue;
    }
    const auto e = core.Execute(*command, now);
    // The target is an absolute position, stored in now so that the next command runs from there.
    if (e.seekTo) {
      if (!Within(*e.seekTo, 0, kLength)) __builtin_trap();
      now.position = *e.seekTo;
    }
    if (e.pause == krv::player::PauseEffect::Toggle) now.paused = !now.paused;
    if (e.pause == krv::player::PauseEffect::Resume) now.paused = false;
    if (e.pause == krv::player::PauseEffect::Step) now.paused = true;
    // Checked after each executed command, so a trap points at the one that broke a range.
    const auto& s = core.Settings();
    if (!Within(s.volume, 0, 100) || !Within(s.speed, 0.01, 100) || !Within(s.audioDelay, -100, 100) ||
        s.osdLevel < 0 || s.osdLevel > 3 || s.brightness < -100 || s.brightness > 100 || s.contrast < -100 ||
        s.contrast > 100 || s.saturation < -100 || s.saturation > 100 || static_cast<int>(s.frameDrop) < 0 ||
        static_cast<int>(s.frameDrop) > 2)
      __builtin_trap();
    // Tested last, so a quitting command's own effects are checked too.
    if (e.quit) break;
  }
  return 0;
}
