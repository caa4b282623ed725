/*
 * Decides whether a frame waits, is shown or is dropped, and computes where the picture sits in
 * the window.
 */
#include "player/frame_schedule.hpp"

#include <algorithm>
#include <cmath>

namespace krv::player {

FrameAction DecideFrame(double frameTime, double clockTime, double frameDuration, bool dropAllowed, bool laterFrameReady) {
  // Half a millisecond of slack keeps rounding from holding a frame back one wake-up.
  if (frameTime > clockTime + 0.0005) return FrameAction::Wait;
  // At 25 fps a frame 50 ms late is dropped, but only with a later one ready; otherwise it is
  // shown late.
  if (dropAllowed && laterFrameReady && clockTime - frameTime > frameDuration) return FrameAction::Drop;
  return FrameAction::Show;
}

PictureRect FitPicture(int displayW, int displayH, int windowW, int windowH) {
  PictureRect r;
  if (displayW <= 0 || displayH <= 0 || windowW < 2 || windowH < 2) return r;
  // 640x480 in 1000x601 scales by 1.252 to 801x601, evened down to 800x600 at x = 100, y = 0.
  const double scale = std::min(double(windowW) / displayW, double(windowH) / displayH);
  r.w = std::max(2, static_cast<int>(std::lround(displayW * scale)) & ~1);
  r.h = std::max(2, static_cast<int>(std::lround(displayH * scale)) & ~1);
  r.w = std::min(r.w, windowW & ~1);
  r.h = std::min(r.h, windowH & ~1);
  r.x = (windowW - r.w) / 2;
  r.y = (windowH - r.h) / 2;
  return r;
}

}  // namespace krv::player
