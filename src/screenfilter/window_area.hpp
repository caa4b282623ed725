#pragma once
// Where a window recording copies from: the window's rectangle clipped to its display, so a
// maximised window (whose rectangle reaches past the display by its invisible frame) and a
// window partly off the display record what the user sees, unshifted.
#include <cstdint>
#include <optional>

#include "screenfilter/screen_config.hpp"

namespace krv::screen {

struct Edges {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The area to copy (virtual-screen coordinates), at most `maxWidth` x `maxHeight`; nullopt
// when nothing of the window lies on the display.
std::optional<Rect> WindowCaptureArea(const Edges& window, const Edges& display, int32_t maxWidth, int32_t maxHeight);

}  // namespace krv::screen
