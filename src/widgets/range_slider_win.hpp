#pragma once
// A two-thumb range slider: a track with tick marks above it and two rectangular thumbs
// (lower and upper) that never cross. It takes the keyboard focus; Left/Right move the thumb
// last used. Position changes (by mouse, keys or code) raise the change events.
#include <windows.h>

#include <functional>

namespace krv {

struct RangeSliderEvents {
  std::function<void(int)> onMinPosChange;
  std::function<void(int)> onMaxPosChange;
  std::function<void()> onMouseDown;  // left button
  std::function<void()> onMouseUp;
};

class RangeSlider {
 public:
  static HWND Create(HWND parent, int x, int y, int w, int h, int id = 0);
  static void SetEvents(HWND slider, RangeSliderEvents events);
  static void SetRange(HWND slider, int minimum, int maximum);
  static void SetTickFrequency(HWND slider, int frequency);
  static void SetColour(HWND slider, COLORREF colour);
  // Kept inside the range and in order (the lower thumb never passes the upper one).
  static void SetMinPos(HWND slider, int pos);
  static void SetMaxPos(HWND slider, int pos);
  static int MinPos(HWND slider);
  static int MaxPos(HWND slider);
};

}  // namespace krv
