/*
 * Runs a child window with two thumbs on a track and keeps its state in a heap SliderState hung on
 * the window's user data. SliderProc creates that state, turns mouse and key input into positions
 * and hands them to Move, which the position setters use too. Move keeps the thumbs in order and
 * inside the range, asks for a repaint and raises the change event. Painting and hit testing both
 * take their pixels from GeometryOf and XOf, so a thumb is grabbed where it is drawn.
 */
#include "widgets/range_slider_win.hpp"

#include <windowsx.h>

#include <algorithm>

#include "platform/handles_win.hpp"

namespace krv {
namespace {

constexpr const wchar_t* kClass = L"TmkRangeSlider";

struct SliderState {
  int minimum = 0, maximum = 99, lower = 0, upper = 99, tickFrequency = 3;
  COLORREF colour = RGB(0, 0, 0);
  int dragging = 0;  // 0 none, 1 lower, 2 upper
  // Outlives the drag, so the arrow keys go on moving the thumb the mouse last took; Home and End
  // switch it without moving anything.
  int lastThumb = 1;
  RangeSliderEvents events;
};

SliderState* StateOf(HWND h) { return reinterpret_cast<SliderState*>(GetWindowLongPtrW(h, GWLP_USERDATA)); }

int Dpi(HWND h) {
  HDC dc = GetDC(h);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(h, dc);
  return dpi > 0 ? dpi : 96;
}

struct Geometry {
  int left, right, trackY, thumbW, thumbTop, thumbBottom, tickTop, tickBottom;
};

// Sizes are written for 96 dpi and scaled. At 96 dpi a client area 30 pixels high gets ticks from
// 2 to 7, thumbs from 9 to 28 and the track centre at 18; the side margin of 8 leaves room for
// half a thumb at either end.
Geometry GeometryOf(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  const int dpi = Dpi(h);
  Geometry g{};
  g.thumbW = MulDiv(8, dpi, 96);
  g.left = g.thumbW / 2 + MulDiv(4, dpi, 96);
  g.right = rc.right - g.left;
  g.tickTop = MulDiv(2, dpi, 96);
  g.tickBottom = g.tickTop + MulDiv(5, dpi, 96);
  g.thumbTop = g.tickBottom + MulDiv(2, dpi, 96);
  g.thumbBottom = std::max<int>(g.thumbTop + MulDiv(10, dpi, 96), rc.bottom - MulDiv(2, dpi, 96));
  g.trackY = (g.thumbTop + g.thumbBottom) / 2;
  return g;
}

// With the range 0 to 99 on pixels 8 to 206, position 33 lands at 8 + 66 = 74. The span is at
// least 1, so a range of a single value does not divide by zero.
int XOf(const SliderState& s, const Geometry& g, int pos) {
  const int span = std::max(1, s.maximum - s.minimum);
  return g.left + MulDiv(pos - s.minimum, g.right - g.left, span);
}

// Inverse of XOf, rounded to the nearest position. The clamp matters during a drag, when the
// captured mouse may be far outside the window.
int PosOf(const SliderState& s, const Geometry& g, int x) {
  const int width = std::max(1, g.right - g.left);
  const int span = s.maximum - s.minimum;
  const int pos = s.minimum + MulDiv(x - g.left, span, width);
  return std::clamp(pos, s.minimum, s.maximum);
}

// The state changes before the event is raised, so a handler reading the positions sees the new
// one, and a handler setting the same position again returns early instead of recursing.
void Move(HWND h, SliderState& s, int thumb, int pos) {
  if (thumb == 1) {
    pos = std::clamp(pos, s.minimum, s.upper);
    if (pos == s.lower) return;
    s.lower = pos;
    InvalidateRect(h, nullptr, TRUE);
    if (s.events.onMinPosChange) s.events.onMinPosChange(pos);
  } else {
    pos = std::clamp(pos, s.lower, s.maximum);
    if (pos == s.upper) return;
    s.upper = pos;
    InvalidateRect(h, nullptr, TRUE);
    if (s.events.onMaxPosChange) s.events.onMaxPosChange(pos);
  }
}

void Paint(HWND h, SliderState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  const Geometry g = GeometryOf(h);
  const int dpi = Dpi(h);
  UniqueGdiObject pen(CreatePen(PS_SOLID, 1, s.colour));
  SelectObjectScope sp(dc, pen.get());
  // A frequency of zero or less draws no ticks, as the loop could not advance to its end. The
  // defaults, 0 to 99 by 3, give 34 ticks.
  if (s.tickFrequency > 0)
    for (int p = s.minimum; p <= s.maximum; p += s.tickFrequency) {
      const int x = XOf(s, g, p);
      MoveToEx(dc, x, g.tickTop, nullptr);
      LineTo(dc, x, g.tickBottom);
    }
  // The track ("ruler" 4 pixels at 96 ppi) with the chosen range highlighted.
  const int ruler = MulDiv(4, dpi, 96);
  RECT track{g.left, g.trackY - ruler / 2, g.right, g.trackY - ruler / 2 + ruler};
  FrameRect(dc, &track, GetSysColorBrush(COLOR_BTNSHADOW));
  RECT sel{XOf(s, g, s.lower), track.top, XOf(s, g, s.upper), track.bottom};
  UniqueGdiObject selBrush(CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT)));
  FillRect(dc, &sel, static_cast<HBRUSH>(selBrush.get()));
  UniqueGdiObject thumbBrush(CreateSolidBrush(RGB(240, 240, 240)));
  SelectObjectScope sb(dc, thumbBrush.get());
  for (int thumb = 1; thumb <= 2; ++thumb) {
    const int x = XOf(s, g, thumb == 1 ? s.lower : s.upper);
    // Rectangle leaves out its right edge, so the + 1 keeps the thumb symmetrical about x.
    Rectangle(dc, x - g.thumbW / 2, g.thumbTop, x + g.thumbW / 2 + 1, g.thumbBottom);
  }
  if (GetFocus() == h) {
    RECT f = rc;
    DrawFocusRect(dc, &f);
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK SliderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  SliderState* s = StateOf(h);
  switch (msg) {
    case WM_NCCREATE:
      // Messages sent before this one find no state, hence the null checks; WM_NCDESTROY, the
      // window's last message, frees it.
      SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new SliderState));
      break;
    case WM_NCDESTROY:
      delete s;
      SetWindowLongPtrW(h, GWLP_USERDATA, 0);
      break;
    case WM_PAINT:
      if (s) {
        Paint(h, *s);
        return 0;
      }
      break;
    // Paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    // Without this a dialog's keyboard handling would take the arrows to move the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      if (!s) break;
      SetFocus(h);
      SetCapture(h);
      if (s->events.onMouseDown) s->events.onMouseDown();
      const Geometry g = GeometryOf(h);
      const int x = GET_X_LPARAM(lp);
      const int dl = std::abs(x - XOf(*s, g, s->lower)), du = std::abs(x - XOf(*s, g, s->upper));
      // Equal distances: the side of the click decides, so stacked thumbs can be pulled apart.
      s->dragging = dl < du ? 1 : du < dl ? 2 : (x < XOf(*s, g, s->lower) ? 1 : 2);
      s->lastThumb = s->dragging;
      Move(h, *s, s->dragging, PosOf(*s, g, x));
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s && s->dragging) Move(h, *s, s->dragging, PosOf(*s, GeometryOf(h), GET_X_LPARAM(lp)));
      return 0;
    case WM_LBUTTONUP:
      if (s && s->dragging) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED before it returns.
        s->dragging = 0;
        ReleaseCapture();
        if (s->events.onMouseUp) s->events.onMouseUp();
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (s) s->dragging = 0;
      return 0;
    case WM_KEYDOWN:
      if (!s) break;
      if (wp == VK_LEFT || wp == VK_DOWN) Move(h, *s, s->lastThumb, (s->lastThumb == 1 ? s->lower : s->upper) - 1);
      else if (wp == VK_RIGHT || wp == VK_UP) Move(h, *s, s->lastThumb, (s->lastThumb == 1 ? s->lower : s->upper) + 1);
      else if (wp == VK_HOME) s->lastThumb = 1;
      else if (wp == VK_END) s->lastThumb = 2;
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

HWND RangeSlider::Create(HWND parent, int x, int y, int w, int h, int id) {
  // Registration runs once, on the first call; its result is kept for all later ones.
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SliderProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void RangeSlider::SetEvents(HWND slider, RangeSliderEvents events) {
  if (auto* s = StateOf(slider)) s->events = std::move(events);
}

// An inverted range is ignored. The lower thumb is clamped first and the upper one against it, so
// they stay in order: 20 and 80 become 20 and 50 when the range shrinks to 0 to 50.
void RangeSlider::SetRange(HWND slider, int minimum, int maximum) {
  auto* s = StateOf(slider);
  if (!s || maximum < minimum) return;
  s->minimum = minimum;
  s->maximum = maximum;
  s->lower = std::clamp(s->lower, minimum, maximum);
  s->upper = std::clamp(s->upper, s->lower, maximum);
  InvalidateRect(slider, nullptr, TRUE);
}

void RangeSlider::SetTickFrequency(HWND slider, int frequency) {
  if (auto* s = StateOf(slider)) {
    s->tickFrequency = frequency;
    InvalidateRect(slider, nullptr, TRUE);
  }
}

void RangeSlider::SetColour(HWND slider, COLORREF colour) {
  if (auto* s = StateOf(slider)) {
    s->colour = colour;
    InvalidateRect(slider, nullptr, TRUE);
  }
}

// Stops at the upper thumb: with that at 40, asking for 60 gives 40. To move both thumbs up past
// it, set the upper one first.
void RangeSlider::SetMinPos(HWND slider, int pos) {
  if (auto* s = StateOf(slider)) Move(slider, *s, 1, pos);
}

void RangeSlider::SetMaxPos(HWND slider, int pos) {
  if (auto* s = StateOf(slider)) Move(slider, *s, 2, pos);
}

int RangeSlider::MinPos(HWND slider) {
  auto* s = StateOf(slider);
  return s ? s->lower : 0;
}

int RangeSlider::MaxPos(HWND slider) {
  auto* s = StateOf(slider);
  return s ? s->upper : 0;
}

}  // namespace krv
