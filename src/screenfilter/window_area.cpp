/*
 * Intersects the window with the display edge by edge, then caps the size, cutting from the right
 * and bottom.
 */
#include "screenfilter/window_area.hpp"

#include <algorithm>

namespace krv::screen {

std::optional<Rect> WindowCaptureArea(const Edges& window, const Edges& display, int32_t maxWidth, int32_t maxHeight) {
  const int32_t left = std::max(window.left, display.left);
  const int32_t top = std::max(window.top, display.top);
  const int32_t right = std::min(window.right, display.right);
  const int32_t bottom = std::min(window.bottom, display.bottom);
  const int32_t width = std::min(right - left, maxWidth);
  const int32_t height = std::min(bottom - top, maxHeight);
  // No overlap gives a negative size: a window from 2000 on a display ending at 1920 gives -80.
  if (width <= 0 || height <= 0) return std::nullopt;
  return Rect{left, top, width, height};
}

}  // namespace krv::screen
