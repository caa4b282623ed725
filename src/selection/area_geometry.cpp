/*
 * Works out the rectangles, positions and limits of the area overlay and its magnifier from plain
 * numbers, without touching a window. A frame goes through DraggedFrame while it is drawn,
 * ReleasedFrame at the end and ClampMovedFrame after a move; ToolbarPosition and MarkerLines then
 * place things around it. For the magnifier, MagnifierCrosshair must get the rectangle that
 * MagnifierSource returned, since that one may have been shifted at the desktop's edge. Apart from
 * the constant preset list there is no shared state.
 */
#include "selection/area_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace krv {

// A pointer left of or above the anchor gives a negative difference, which the minimum replaces.
// Anchor (100, 100) and pointer (300, 90) give a 200 x 32 frame at the anchor.
Rect DraggedFrame(Point anchor, Point pointer) {
  return Rect::FromBounds(anchor.x, anchor.y, std::max(kFrameMinSize, pointer.x - anchor.x),
                          std::max(kFrameMinSize, pointer.y - anchor.y));
}

// The differences keep their sign, so a drag up or left counts as too small at whatever distance.
bool DragTooSmall(Point anchor, Point pointer) {
  return pointer.x - anchor.x < kFrameMinSize || pointer.y - anchor.y < kFrameMinSize;
}

// Each side is judged on its own: at 96 ppi a 200 x 34 frame becomes 200 x 100, while a side of 35
// stays.
Rect ReleasedFrame(Point anchor, Point pointer, int32_t dpi) {
  const Rect f = DraggedFrame(anchor, pointer);
  const int32_t small = ScaleToDpiAt(35, dpi), fallback = ScaleToDpiAt(100, dpi);
  const int32_t w = f.Width() < small ? fallback : f.Width();
  const int32_t h = f.Height() < small ? fallback : f.Height();
  return Rect::FromBounds(anchor.x, anchor.y, w, h);
}

// The size is kept. Because right and bottom are corrected last, a frame 1200 wide in a box of
// 1000 ends with left = -200.
Rect ClampMovedFrame(const Rect& frame, int32_t boxWidth, int32_t boxHeight) {
  const int32_t w = frame.Width(), h = frame.Height();
  int32_t left = std::max(0, frame.left), top = std::max(0, frame.top);
  if (left + w > boxWidth) left = boxWidth - w;
  if (top + h > boxHeight) top = boxHeight - h;
  return Rect::FromBounds(left, top, w, h);
}

// At 96 ppi with a toolbar 30 high, a frame top of 40 puts the toolbar at 0; a top of 39 puts it
// at 39, on the frame itself.
Point ToolbarPosition(const Rect& frame, int32_t toolbarHeight, int32_t dpi) {
  const int32_t gap = ScaleToDpiAt(10, dpi);
  if (frame.top < toolbarHeight + gap) return {frame.left, frame.top};
  return {frame.left, frame.top - toolbarHeight - gap};
}

namespace {

std::optional<int32_t> ParseNumber(const std::string& s) {
  // Nine digits at most keep the value within int32_t, so stol cannot overflow.
  if (s.empty() || s.size() > 9) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return static_cast<int32_t>(std::stol(s));
}

}  // namespace

// Splits at the first "x": "800x" gives 800 x 100. "Custom size" has no "x" and yields nullopt,
// which callers take as no preset.
std::optional<PresetSize> ParsePreset(const std::string& text) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  PresetSize p;
  p.width = ParseNumber(text.substr(0, x)).value_or(100);
  p.height = ParseNumber(text.substr(x + 1)).value_or(100);
  return p;
}

const std::vector<std::string>& PresetNames() {
  // The order is the index in the combo box, so "Custom size" must stay at kCustomSizeIndex.
  static const std::vector<std::string> names = {"1920x1080", "1600x900", "1280x720", "1024x768",
                                                 "800x600",   "640x480",  "Custom size"};
  return names;
}

// A limit of 1980 stays for a display 1920 wide and becomes 2580 for one 2560 wide.
FieldLimits RaiseFieldLimits(FieldLimits l, int32_t displayWidth, int32_t displayHeight) {
  if (l.xMax < displayWidth) l.xMax = displayWidth + 20;
  if (l.wMax < displayWidth) l.wMax = displayWidth + 20;
  if (l.yMax < displayHeight) l.yMax = displayHeight + 20;
  if (l.hMax < displayHeight) l.hMax = displayHeight + 20;
  return l;
}

// The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
int32_t ClampField(int32_t value, int32_t maximum) { return std::clamp(value, 0, std::max(0, maximum)); }

int32_t ClampTypedX(int32_t x, int32_t displayWidth) { return x > displayWidth ? displayWidth : x; }

// The pointer refers into `displays` and lives no longer than that vector's contents. It is null
// only for an empty list; without a display at the origin the first one serves.
const DisplayInfo* OverlayDisplay(const std::vector<DisplayInfo>& displays, int32_t selected) {
  if (displays.empty()) return nullptr;
  if (selected >= 0 && static_cast<size_t>(selected) < displays.size()) return &displays[static_cast<size_t>(selected)];
  for (const auto& d : displays)
    if (d.Left() == 0 && d.Top() == 0) return &d;
  return &displays.front();
}

// Brackets come first, then the ticks at left, top, right and bottom. The edges are shifted by 5
// and the left and top lines pulled back by 11: at 96 ppi a selection from 100 to 300 gets its
// lines at 94 and 305, just outside.
std::vector<MarkerLine> MarkerLines(const Rect& selection, int32_t dpi) {
  auto s = [dpi](int32_t n) { return ScaleToDpiAt(n, dpi); };
  const int32_t L = selection.left + s(5), T = selection.top + s(5), Rt = selection.right + s(5),
                B = selection.bottom + s(5);
  const int32_t Mx = L + (Rt - L) / 2, My = T + (B - T) / 2;
  return {
      {{{L + s(4), T - s(11)}, {L - s(11), T - s(11)}, {L - s(11), T + s(4)}}},
      {{{Rt - s(15), T - s(11)}, {Rt, T - s(11)}, {Rt, T + s(4)}}},
      {{{L + s(4), B}, {L - s(11), B}, {L - s(11), B - s(15)}}},
      {{{Rt - s(15), B}, {Rt, B}, {Rt, B - s(15)}}},
      {{{L - s(11), My - s(16)}, {L - s(11), My + s(8)}}},
      {{{Mx - s(16), T - s(11)}, {Mx + s(8), T - s(11)}}},
      {{{Rt, My - s(16)}, {Rt, My + s(8)}}},
      {{{Mx - s(16), B}, {Mx + s(8), B}}},
  };
}

int32_t MarkerPenWidth(int32_t dpi) { return ScaleToDpiAt(3, dpi); }

// Left is tested before right, so it wins where the bands overlap in a narrow panel. At 96 ppi and
// width 200, x = 9 is left and x = 190 is right.
FrameHit FrameHitTest(Point p, int32_t width, int32_t height, int32_t dpi, FrameHit base) {
  const int32_t band = ScaleToDpiAt(10, dpi);
  const bool left = p.x < band, right = p.x >= width - band, top = p.y < band, bottom = p.y >= height - band;
  if (left) return top ? FrameHit::TopLeft : bottom ? FrameHit::BottomLeft : FrameHit::Left;
  if (right) return top ? FrameHit::TopRight : bottom ? FrameHit::BottomRight : FrameHit::Right;
  if (top) return FrameHit::Top;
  if (bottom) return FrameHit::Bottom;
  return base;
}

// With a display from 0 to 1920, a window 200 wide and an offset of 16, x = 1703 gives 1719 and x
// = 1704 flips to 1488.
Point MagnifierPosition(Point p, const Rect& m, int32_t winW, int32_t winH, int32_t dpi) {
  const int32_t off = ScaleToDpiAt(16, dpi);
  Point at;
  at.y = p.y < m.top + m.Height() - winH - off ? p.y + off : p.y - winH - off;
  at.x = p.x < m.left + m.Width() - winW - off ? p.x + off : p.x - winW - off;
  return at;
}

Rect MagnifierSource(Point p, int32_t imageW, int32_t imageH, int32_t zoomIndex, int32_t desktopW, int32_t desktopH) {
  // The half extent is a quarter of the image per zoom step: 200 pixels at zoom 1 give 50 on both
  // sides, so 100 screen pixels fill 200. An index below 1 counts as 1.
  const double div = 4.0 * std::max(1, zoomIndex);
  // Halves to even, as the platform's rounding does.
  const auto hw = static_cast<int32_t>(std::nearbyint(imageW / div));
  const auto hh = static_cast<int32_t>(std::nearbyint(imageH / div));
  Rect r{p.x - hw, p.y - hh, p.x + hw, p.y + hh};
  auto shift = [&r](int32_t dx, int32_t dy) { r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
  // Shifting instead of cutting keeps the size, and with it the magnification.
  if (r.left < 0) shift(-r.left, 0);
  if (r.top < 0) shift(0, -r.top);
  if (r.right > desktopW) shift(desktopW - r.right, 0);
  if (r.bottom > desktopH) shift(0, desktopH - r.bottom);
  return r;
}

// Normally the centre, but not after a shift: with x = 10 and a source moved to start at 0, zoom 1
// gives 20.
Point MagnifierCrosshair(Point p, const Rect& source, int32_t zoomIndex) {
  return {(p.x - source.left) * 2 * zoomIndex, (p.y - source.top) * 2 * zoomIndex};
}

bool MagnifierHidden(Point p, const Rect& toolbar, bool sizeListOpen, bool overlayDragActive) {
  // Right and bottom are exclusive, so the empty rectangle of a hidden toolbar contains no point.
  const bool overToolbar = p.x >= toolbar.left && p.x < toolbar.right && p.y >= toolbar.top && p.y < toolbar.bottom;
  return overToolbar || sizeListOpen || overlayDragActive;
}

}  // namespace krv

namespace krv {
std::string AreaSelectionLogLine(bool forScreenshot, int32_t left, int32_t top, int32_t width, int32_t height) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s Selection left: %d, top: %d, width: %d, height: %d",
                forScreenshot ? "Image" : "Video", left, top, width, height);
  return buf;
}
}  // namespace krv
