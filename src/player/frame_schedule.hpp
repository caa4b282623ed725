#pragma once
// When a decoded frame goes on screen, and where in the window the picture sits.
#include <string>

namespace krv::player {

enum class FrameAction { Wait, Show, Drop };

// `frameTime` is the frame's media time, `clockTime` the clock's (audio delay applied),
// `frameDuration` one frame at the file's rate. A frame more than one frame late is dropped
// when dropping is allowed and a later frame is already decoded, so the picture catches up.
FrameAction DecideFrame(double frameTime, double clockTime, double frameDuration, bool dropAllowed, bool laterFrameReady);

struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureRect&) const = default;
};

// The largest rectangle of the picture's display aspect that fits the window, centred (the
// rest is letterbox); even sizes, as the scaler wants them.
PictureRect FitPicture(int displayW, int displayH, int windowW, int windowH);

}  // namespace krv::player
