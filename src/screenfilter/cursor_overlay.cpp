/*
 * Works out where the pointer and its highlight fall in a captured frame and writes them straight
 * into the pixel memory. The drawing functions first clip to a half-open box and then walk only
 * that box, so a shape hanging over an edge needs no test per pixel. Coordinates stay top-down
 * throughout; the row index is flipped only when a bottom-up buffer is addressed. No state is kept
 * between calls.
 */
#include "screenfilter/cursor_overlay.hpp"

#include <algorithm>
#include <cstring>

namespace krv::screen {

Point CursorInFrame(Point cursorOnScreen, Point frameOrigin) {
  return {cursorOnScreen.x - frameOrigin.x, cursorOnScreen.y - frameOrigin.y};
}

std::optional<Point> CursorImagePosition(Point hotSpotInFrame, Point hotSpot, int32_t imageWidth,
                                         int32_t imageHeight, int32_t frameWidth, int32_t frameHeight) {
  Point topLeft{hotSpotInFrame.x - hotSpot.x, hotSpotInFrame.y - hotSpot.y};
  if (topLeft.x >= frameWidth || topLeft.y >= frameHeight) return std::nullopt;
  // A partly visible image keeps its negative position: 32 pixels wide at x = -31 it still shows
  // one column, at x = -32 none.
  if (topLeft.x + imageWidth <= 0 || topLeft.y + imageHeight <= 0) return std::nullopt;
  return topLeft;
}

Box HighlightBox(Point center, int32_t radius, int32_t frameWidth, int32_t frameHeight) {
  if (radius <= 0) return {};
  // The + 1 turns the last touched pixel into an exclusive edge: centre 100 and radius 20 give 80
  // to 121, which is 41 pixels.
  Box b{std::max(center.x - radius, 0), std::max(center.y - radius, 0),
        std::min(center.x + radius + 1, frameWidth), std::min(center.y + radius + 1, frameHeight)};
  return b.Empty() ? Box{} : b;
}

void BlendHighlight(const FrameView& frame, Point center, int32_t radius, const Highlight& colour) {
  Box box = HighlightBox(center, radius, frame.width, frame.height);
  if (box.Empty() || colour.alpha == 0) return;
  const uint32_t a = colour.alpha;
  const uint32_t keep = 255 - a;
  const int64_t r2 = static_cast<int64_t>(radius) * radius;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    int32_t stored = frame.bottomUp ? frame.height - 1 - y : y;
    uint8_t* row = frame.pixels + stored * frame.stride;
    int64_t dy = y - center.y;
    for (int32_t x = box.left; x < box.right; ++x) {
      int64_t dx = x - center.x;
      if (dx * dx + dy * dy > r2) continue;
      uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
      // Adding 127 rounds to the nearest value instead of down: byte 10 under blue 51 at alpha 140
      // gives (1150 + 7140 + 127) / 255 = 33, not 32. The fourth byte of the pixel is left as it
      // was.
      p[0] = static_cast<uint8_t>((p[0] * keep + colour.blue * a + 127) / 255);
      p[1] = static_cast<uint8_t>((p[1] * keep + colour.green * a + 127) / 255);
      p[2] = static_cast<uint8_t>((p[2] * keep + colour.red * a + 127) / 255);
    }
  }
}

const char* const kArrowRows[kArrowHeight] = {
    "B...........", "BB..........", "BWB.........", "BWWB........", "BWWWB.......",
    "BWWWWB......", "BWWWWWB.....", "BWWWWWWB....", "BWWWWWWWB...", "BWWWWWWWWB..",
    "BWWWWWWWWWB.", "BWWWWWWBBBBB", "BWWWBWWB....", "BWWBBWWB....", "BWB..BWWB...",
    "BB...BWWB...", "B.....BWWB..", "......BWWB..", ".......BB...",
};

CursorDrawing DecideCursorDrawing(bool wanted, bool showing, bool imageReadable) {
  if (!wanted || !showing) return CursorDrawing::kNone;
  return imageReadable ? CursorDrawing::kSystemImage : CursorDrawing::kStandardArrow;
}

void DrawStandardArrow(const FrameView& frame, Point hotSpot) {
  Box box{std::max(hotSpot.x, 0), std::max(hotSpot.y, 0), std::min(hotSpot.x + kArrowWidth, frame.width),
          std::min(hotSpot.y + kArrowHeight, frame.height)};
  if (box.Empty()) return;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    int32_t stored = frame.bottomUp ? frame.height - 1 - y : y;
    uint8_t* row = frame.pixels + stored * frame.stride;
    // Clipping keeps this index within the arrow's rows: with the tip at y = -3, frame row 0 takes
    // shape row 3.
    const char* shape = kArrowRows[y - hotSpot.y];
    for (int32_t x = box.left; x < box.right; ++x) {
      char c = shape[x - hotSpot.x];
      if (c == '.') continue;
      uint8_t v = c == 'W' ? 255 : 0;
      uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
      p[0] = p[1] = p[2] = v;
    }
  }
}

void CopyRows(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, size_t rowBytes,
              int32_t rows) {
  if (srcStride == dstStride && static_cast<size_t>(srcStride) == rowBytes) {
    // Rows without padding form one block, so a single copy does. A negative count becomes 0 here,
    // as it would otherwise turn into a huge size_t.
    std::memcpy(dst, src, rowBytes * static_cast<size_t>(std::max(rows, 0)));
    return;
  }
  for (int32_t i = 0; i < rows; ++i) std::memcpy(dst + i * dstStride, src + i * srcStride, rowBytes);
}

}  // namespace krv::screen
