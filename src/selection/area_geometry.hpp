#pragma once
// Geometry of the area selection overlay and its magnifier, in overlay client or screen
// pixels. `dpi` is the screen's pixels per inch; sizes given for 96 ppi go through
// ScaleToDpiAt.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "platform/geometry.hpp"
#include "selection/display.hpp"

namespace krv {

inline constexpr int32_t kFrameMinSize = 32;
inline constexpr int32_t kFieldInitialMax = 1980;

// The frame while a new one is drawn: anchored at the press point, as wide and high as the
// pointer is away from it but never below the frame's minimum.
Rect DraggedFrame(Point anchor, Point pointer);
// A frame being drawn below 32 pixels in either direction hides markers and magnifier.
bool DragTooSmall(Point anchor, Point pointer);
// The frame on release: a side shorter than 35 (scaled) becomes 100 (scaled), so a click or a
// drag up or left gives a 100 x 100 frame at the press point.
Rect ReleasedFrame(Point anchor, Point pointer, int32_t dpi);

// A moved frame pulled back inside the paint box: left/top first, then right/bottom.
Rect ClampMovedFrame(const Rect& frame, int32_t boxWidth, int32_t boxHeight);

// Toolbar top-left: above the frame with a 10 (scaled) gap, or on its top edge when there is
// no room above.
Point ToolbarPosition(const Rect& frame, int32_t toolbarHeight, int32_t dpi);

// "1280x720" -> (1280, 720); a part that is not a number is 100; nullopt without an "x".
struct PresetSize {
  int32_t width = 100, height = 100;
  bool operator==(const PresetSize&) const = default;
};
std::optional<PresetSize> ParsePreset(const std::string& text);
// The preset list's entries, "Custom size" last.
const std::vector<std::string>& PresetNames();
inline constexpr int kCustomSizeIndex = 6;

// Spin field limits (minimum 0). Raised to fit a display, never lowered.
struct FieldLimits {
  int32_t xMax = kFieldInitialMax, yMax = kFieldInitialMax, wMax = kFieldInitialMax, hMax = kFieldInitialMax;
  bool operator==(const FieldLimits&) const = default;
};
FieldLimits RaiseFieldLimits(FieldLimits limits, int32_t displayWidth, int32_t displayHeight);
int32_t ClampField(int32_t value, int32_t maximum);
// A typed X beyond the display's width is cut to it.
int32_t ClampTypedX(int32_t x, int32_t displayWidth);

// The display the overlay opens on and takes its limits from: the selected one, or the
// primary display (the one at the origin) when the index has gone stale.
const DisplayInfo* OverlayDisplay(const std::vector<DisplayInfo>& displays, int32_t selected);

// Red corner brackets and mid-edge ticks around a selection, as polylines.
struct MarkerLine {
  std::vector<Point> points;
};
std::vector<MarkerLine> MarkerLines(const Rect& selection, int32_t dpi);
int32_t MarkerPenWidth(int32_t dpi);

// System hit-test answer of the sizeable frame.
enum class FrameHit { Client, Caption, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
// `p` in panel coordinates; `base` is what the panel itself answered (Caption in move mode).
FrameHit FrameHitTest(Point p, int32_t width, int32_t height, int32_t dpi, FrameHit base);

// Magnifier: window position beside the pointer, flipped near the display's right/bottom edge.
Point MagnifierPosition(Point pointer, const Rect& display, int32_t winWidth, int32_t winHeight, int32_t dpi);
// Screen rectangle magnified onto an image of `imageW` x `imageH`, kept on the virtual desktop.
Rect MagnifierSource(Point pointer, int32_t imageW, int32_t imageH, int32_t zoomIndex, int32_t desktopW,
                     int32_t desktopH);
// Crosshair centre in image pixels.
Point MagnifierCrosshair(Point pointer, const Rect& source, int32_t zoomIndex);
// The magnifier hides over the toolbar, with the preset list open and while a frame is moved or
// drawn too small.
bool MagnifierHidden(Point pointer, const Rect& toolbarOnScreen, bool sizeListOpen, bool overlayDragActive);

}  // namespace krv

namespace krv {
// "Video Selection left: ..." for a recording, "Image Selection left: ..." for a screenshot.
std::string AreaSelectionLogLine(bool forScreenshot, int32_t left, int32_t top, int32_t width, int32_t height);
}  // namespace krv
