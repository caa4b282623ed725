#pragma once
// Drawing the mouse cursor into a screenshot, clipped to the picture.
#include <cstdint>
#include <vector>

#include "screenshot/image_codec.hpp"

namespace krv {

// A cursor image as the system describes it: an AND mask (1 keeps the screen pixel) and a
// colour/XOR image. A cursor with an alpha channel is blended and its mask ignored.
struct CursorImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t hotX = 0;
  int32_t hotY = 0;
  std::vector<uint8_t> andMask;   // width x height, 0 or 1, top-down
  std::vector<uint32_t> colour;   // width x height, 0xAARRGGBB, top-down
  bool alpha = false;
};

struct CursorPlacement {
  int32_t x = 0;  // top-left of the cursor image in picture coordinates
  int32_t y = 0;
};

// Where the cursor image goes in a picture whose top-left is (left, top) on the screen.
CursorPlacement PlaceCursor(int32_t cursorX, int32_t cursorY, const CursorImage& cursor, int32_t left, int32_t top);

// Draws the cursor with its top-left at `at`; only the part inside the picture is touched.
// Returns false when no pixel of it falls inside (the picture is then unchanged).
bool DrawCursor(Image& image, const CursorImage& cursor, CursorPlacement at);

}  // namespace krv
