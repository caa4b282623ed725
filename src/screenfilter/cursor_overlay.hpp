#pragma once
// Cursor and highlight placement in a captured frame, and drawing the highlight disc into
// 32-bit BGRX pixels. Frame coordinates are top-down with (0,0) at the frame's top-left.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "screenfilter/screen_config.hpp"

namespace krv::screen {

inline constexpr int kHighlightRadius = 20;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// Half-open box [left, right) x [top, bottom).
struct Box {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const Box&) const = default;
};

// Where the cursor's hot spot falls in the frame whose top-left is at 'frameOrigin' on
// the screen (it may lie outside the frame).
Point CursorInFrame(Point cursorOnScreen, Point frameOrigin);
// Top-left of the cursor image, or nullopt when no pixel of it lies inside the frame.
std::optional<Point> CursorImagePosition(Point hotSpotInFrame, Point hotSpot, int32_t imageWidth,
                                         int32_t imageHeight, int32_t frameWidth, int32_t frameHeight);
// The pixels a disc around 'center' touches, clipped to the frame (empty when outside).
Box HighlightBox(Point center, int32_t radius, int32_t frameWidth, int32_t frameHeight);

struct FrameView {
  uint8_t* pixels;      // BGRX, 4 bytes a pixel
  int32_t width;
  int32_t height;
  ptrdiff_t stride;     // bytes from one stored row to the next
  bool bottomUp;        // first stored row is the bottom one (a positive-height DIB)
};

// Blends a filled disc of the highlight colour at its opacity into the frame.
void BlendHighlight(const FrameView& frame, Point center, int32_t radius, const Highlight& colour);

// The standard arrow, drawn by us when the system will not hand out the cursor's image
// (another process's cursor under Wine): black outline, white inside, hot spot at its tip.
inline constexpr int32_t kArrowWidth = 12;
inline constexpr int32_t kArrowHeight = 19;
// Row strings of kArrowWidth characters: 'B' black, 'W' white, '.' the frame shows through.
extern const char* const kArrowRows[kArrowHeight];

// How the pointer gets into the frame.
enum class CursorDrawing { kNone, kSystemImage, kStandardArrow };
// 'showing': the system reports the pointer visible; 'imageReadable': its image (hot spot,
// size, pixels) could be read and drawn.
CursorDrawing DecideCursorDrawing(bool wanted, bool showing, bool imageReadable);

// Draws the standard arrow with its tip at 'hotSpot', clipped to the frame.
void DrawStandardArrow(const FrameView& frame, Point hotSpot);

// Copies 'rows' rows of 'rowBytes' each between buffers of different strides.
void CopyRows(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, size_t rowBytes,
              int32_t rows);

}  // namespace krv::screen
