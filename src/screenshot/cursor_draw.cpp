/*
 * Paints a cursor image into a picture in place, clipped to it, with its hot spot rather than its
 * corner on the pointer position.
 */
#include "screenshot/cursor_draw.hpp"

#include <algorithm>

namespace krv {

CursorPlacement PlaceCursor(int32_t cursorX, int32_t cursorY, const CursorImage& cursor, int32_t left, int32_t top) {
  return {cursorX - cursor.hotX - left, cursorY - cursor.hotY - top};
}

bool DrawCursor(Image& image, const CursorImage& cursor, CursorPlacement at) {
  const size_t pixels = static_cast<size_t>(std::max(cursor.width, 0)) * static_cast<size_t>(std::max(cursor.height, 0));
  // Vectors shorter than the stated size are refused, since the loop indexes them unchecked; the
  // mask counts only without alpha.
  if (pixels == 0 || cursor.colour.size() < pixels || (!cursor.alpha && cursor.andMask.size() < pixels)) return false;
  // 64-bit bounds: a cursor far off the picture must not overflow the sums.
  const int64_t x0 = std::max<int64_t>(0, at.x), y0 = std::max<int64_t>(0, at.y);
  const int64_t x1 = std::min<int64_t>(image.width, int64_t{at.x} + cursor.width);
  const int64_t y1 = std::min<int64_t>(image.height, int64_t{at.y} + cursor.height);
  if (x0 >= x1 || y0 >= y1) return false;
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      const size_t ci = static_cast<size_t>((y - at.y) * cursor.width + (x - at.x));
      uint8_t* d = image.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
      const uint32_t c = cursor.colour[ci];
      const uint8_t src[3] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
      if (cursor.alpha) {
        const uint32_t a = c >> 24;
        // Adding 127 rounds to nearest: source 200 at alpha 128 over 100 gives 38427 / 255 = 150.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((src[k] * a + d[k] * (255 - a) + 127) / 255);
      } else {
        const uint8_t keep = cursor.andMask[ci] ? 0xFF : 0x00;
        // Mask 0 replaces the pixel with the colour; mask 1 with white inverts it, with black
        // leaves it.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((d[k] & keep) ^ src[k]);
      }
    }
  }
  return true;
}

}  // namespace krv
