/*
 * Implements three child controls as window classes of their own: a glossy button with glyph and
 * menu, a bordered panel and a label with a shadow. Each Create registers its class when needed,
 * and the window procedure attaches a state object while the window is being created. The static
 * setters change that same state through the window handle and mostly just request a repaint, so
 * the look is computed at paint time. On the button, mouse, Space and Enter all end in a posted
 * BM_CLICK, the one place where the callback runs and the menu opens. Panel and label pass left
 * clicks on to their parent.
 */
#include "widgets/controls_win.hpp"

#include <windowsx.h>

#include <algorithm>
#include <memory>

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

// Per-control state lives behind GWLP_USERDATA and is freed on WM_NCDESTROY.
template <typename State>
State* StateOf(HWND h) {
  // The cast is unchecked, so State must be the type belonging to the window's class. A null
  // handle yields null, which turns a setter call after a failed Create into a no-op.
  return reinterpret_cast<State*>(GetWindowLongPtrW(h, GWLP_USERDATA));
}

// Creates the state on WM_NCCREATE and frees it on WM_NCDESTROY; the state, or null.
template <typename State>
State* TrackState(HWND h, UINT msg) {
  // WM_NCCREATE comes before WM_CREATE and before CreateWindowExW returns, so the setters find the
  // state as soon as Create is done.
  if (msg == WM_NCCREATE) {
    auto* s = new State;
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    return s;
  }
  State* s = StateOf<State>(h);
  if (msg == WM_NCDESTROY) {
    delete s;
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    // Null keeps the rest of the window procedure away from the freed state; messages arriving
    // before WM_NCCREATE get null as well, hence the checks of s in the procedures.
    return nullptr;
  }
  return s;
}

// Runs on each Create and returns early once the name is registered for this module. The class
// gets no background brush, because the procedures paint their whole client area themselves.
template <typename State>
void RegisterControlClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &wc)) return;
  // The lookup above uses wc as its output buffer, so it is cleared before being filled for
  // registration.
  wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

// The extra character is for the terminator GetWindowTextW writes; the resize cuts it off again. A
// window without text gives an empty string.
std::wstring TextOf(HWND h) {
  const int len = GetWindowTextLengthW(h);
  std::wstring w(static_cast<size_t>(len) + 1, L'\0');
  GetWindowTextW(h, w.data(), len + 1);
  w.resize(static_cast<size_t>(len));
  return w;
}

// Blends each channel separately; pctB is the share of b and must lie in 0 to 100. With 35, a
// channel of 100 against 255 gives (100 * 65 + 255 * 35) / 100 = 154, the fraction dropped.
COLORREF Mix(COLORREF a, COLORREF b, int pctB) {
  auto ch = [&](int s) {
    const int x = (a >> s) & 0xFF, y = (b >> s) & 0xFF;
    return static_cast<COLORREF>((x * (100 - pctB) + y * pctB) / 100) << s;
  };
  return ch(0) | ch(8) | ch(16);
}

// GradientFill takes 16-bit channels, so each 8-bit value moves to the high byte: 255 becomes
// 0xFF00. For a vertical rectangle gradient two opposite corners suffice.
void FillGradient(HDC dc, RECT r, COLORREF top, COLORREF bottom) {
  TRIVERTEX v[2] = {};
  v[0].x = r.left;
  v[0].y = r.top;
  v[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
  v[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
  v[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
  v[1].x = r.right;
  v[1].y = r.bottom;
  v[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
  v[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
  v[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
  GRADIENT_RECT g{0, 1};
  GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
}

// Draws in fractions of the box, so a glyph scales with the style's glyph size. accent fills the
// main shape, ink draws the outlines.
void DrawGlyph(HDC dc, Glyph glyph, RECT box, COLORREF accent, COLORREF ink) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  UniqueGdiObject brush(CreateSolidBrush(accent));
  UniqueGdiObject inkBrush(CreateSolidBrush(ink));
  // A tenth of the width, but at least one pixel: a 24-pixel glyph gets a 2-pixel outline. Pens
  // and brushes are declared before the scopes that select them, so the scopes are destroyed
  // first; GDI must not delete an object that is still selected.
  UniqueGdiObject pen(CreatePen(PS_SOLID, std::max<int>(1, w / 10), ink));
  SelectObjectScope sp(dc, pen.get());
  switch (glyph) {
    case Glyph::Record: {
      SelectObjectScope sb(dc, brush.get());
      Ellipse(dc, box.left + w / 8, box.top + h / 8, box.right - w / 8, box.bottom - h / 8);
      break;
    }
    case Glyph::Stop: {
      SelectObjectScope sb(dc, brush.get());
      Rectangle(dc, box.left + w / 6, box.top + h / 6, box.right - w / 6, box.bottom - h / 6);
      break;
    }
    case Glyph::Camera: {
      SelectObjectScope sb(dc, GetStockObject(NULL_BRUSH));
      RoundRect(dc, box.left, box.top + h / 4, box.right, box.bottom - h / 8, w / 4, h / 4);
      Rectangle(dc, box.left + w / 3, box.top + h / 8, box.right - w / 3, box.top + h / 4 + 1);
      // The body and the finder are outlines; selecting the accent brush now fills just the lens,
      // which is drawn over them.
      SelectObjectScope sb2(dc, brush.get());
      Ellipse(dc, box.left + w * 3 / 10, box.top + h * 4 / 10, box.right - w * 3 / 10, box.bottom - h * 2 / 10);
      break;
    }
    case Glyph::Gear: {
      SelectObjectScope sb(dc, inkBrush.get());
      const int cx = box.left + w / 2, cy = box.top + h / 2;
      // Teeth as a cross behind the wheel.
      const int t = std::max<int>(2, w / 8);
      // The order matters: the wheel covers the middle of the cross so that only its ends show as
      // teeth, and the hub goes on top in the accent colour.
      Rectangle(dc, cx - t, box.top, cx + t, box.bottom);
      Rectangle(dc, box.left, cy - t, box.right, cy + t);
      Ellipse(dc, box.left + w / 8, box.top + h / 8, box.right - w / 8, box.bottom - h / 8);
      SelectObjectScope sb2(dc, brush.get());
      Ellipse(dc, cx - w / 6, cy - h / 6, cx + w / 6, cy + h / 6);
      break;
    }
    case Glyph::Play: {
      SelectObjectScope sb(dc, brush.get());
      POINT tri[3] = {{box.left + w / 4, box.top + h / 8}, {box.right - w / 8, box.top + h / 2},
                      {box.left + w / 4, box.bottom - h / 8}};
      Polygon(dc, tri, 3);
      break;
    }
    case Glyph::Pause: {
      SelectObjectScope sb(dc, brush.get());
      // In a box 20 wide the bars span 4 to 9 and 11 to 16, which leaves a gap of 2 in the middle.
      Rectangle(dc, box.left + w / 5, box.top + h / 6, box.left + w * 2 / 5 + 1, box.bottom - h / 6);
      Rectangle(dc, box.right - w * 2 / 5 - 1, box.top + h / 6, box.right - w / 5, box.bottom - h / 6);
      break;
    }
    case Glyph::Cut: {
      SelectObjectScope sb(dc, GetStockObject(NULL_BRUSH));
      // Scissors: two crossing blades and two handles.
      MoveToEx(dc, box.left + w / 4, box.top + h / 8, nullptr);
      // Each blade runs from one upper corner to the opposite lower side, so the two cross; the
      // handles are drawn last and cover the lower ends.
      LineTo(dc, box.right - w / 3, box.bottom - h / 3);
      MoveToEx(dc, box.right - w / 4, box.top + h / 8, nullptr);
      LineTo(dc, box.left + w / 3, box.bottom - h / 3);
      SelectObjectScope sb2(dc, brush.get());
      Ellipse(dc, box.left + w / 8, box.bottom - h * 3 / 8, box.left + w / 2 - 1, box.bottom);
      Ellipse(dc, box.right - w / 2 + 1, box.bottom - h * 3 / 8, box.right - w / 8, box.bottom);
      break;
    }
    case Glyph::Cancel: {
      // The cross has no filled area, so a thicker pen in the accent colour replaces the ink pen:
      // a sixth of the width, at least 2.
      UniqueGdiObject thick(CreatePen(PS_SOLID, std::max<int>(2, w / 6), accent));
      SelectObjectScope st(dc, thick.get());
      MoveToEx(dc, box.left + w / 5, box.top + h / 5, nullptr);
      LineTo(dc, box.right - w / 5, box.bottom - h / 5);
      MoveToEx(dc, box.right - w / 5, box.top + h / 5, nullptr);
      LineTo(dc, box.left + w / 5, box.bottom - h / 5);
      break;
    }
    case Glyph::Reset: {
      UniqueGdiObject thick(CreatePen(PS_SOLID, std::max<int>(2, w / 8), accent));
      SelectObjectScope st(dc, thick.get());
      SelectObjectScope sb(dc, GetStockObject(NULL_BRUSH));
      // A circular arrow.
      Arc(dc, box.left + w / 8, box.top + h / 8, box.right - w / 8, box.bottom - h / 8, box.right, box.top + h / 2,
          box.left + w / 2, box.top);
      SelectObjectScope sb2(dc, brush.get());
      POINT tri[3] = {{box.left + w / 2 - w / 6, box.top}, {box.left + w / 2 + w / 8, box.top + h / 8},
                      {box.left + w / 2 - w / 6, box.top + h / 4 + 1}};
      Polygon(dc, tri, 3);
      break;
    }
    case Glyph::Load: {
      SelectObjectScope sb(dc, brush.get());
      // An open folder.
      POINT back[6] = {{box.left + w / 10, box.top + h / 5}, {box.left + w * 2 / 5, box.top + h / 5},
                       {box.left + w / 2, box.top + h * 3 / 10}, {box.right - w / 10, box.top + h * 3 / 10},
                       {box.right - w / 10, box.bottom - h / 6}, {box.left + w / 10, box.bottom - h / 6}};
      Polygon(dc, back, 6);
      break;
    }
    case Glyph::None: break;
  }
}

// ---------------------------------------------------------------------------------------
struct GlassState {
  GlassButtonStyle style;
  // Kept as a pointer, so the palette must outlive the button or be replaced first; while it is
  // null, PaintGlass asks SkinByName for one.
  const SkinPalette* palette = nullptr;
  // Borrowed: the state does not destroy the menu when the button goes away.
  HMENU menu = nullptr;
  bool split = false;
  int lastClickX = -1;  // where the last mouse click ended; -1 for keyboard clicks
  std::function<void()> onClick;
  // hot lasts from the first mouse move until WM_MOUSELEAVE; pressed is set by the mouse button or
  // Space and decides whether the release counts as a click.
  bool hot = false, pressed = false;
};

// Left edge of a split button's arrow part.
int SplitEdge(HWND h) {
  // PaintGlass draws the separator here and BM_CLICK tests clicks against it, so the picture and
  // the clickable part agree. a must follow the same formula as the arrow in PaintGlass: at a
  // height of 44 it is 4, the edge lies 18 pixels from the right and the arrow spans 15 to 7
  // pixels from the right.
  RECT rc;
  GetClientRect(h, &rc);
  const int a = std::max<int>(3, (rc.bottom - rc.top) / 11);
  return rc.right - 3 * a - 6;
}

// Paints from back to front: parent colour, gradient, gloss, border, glyph, arrow, caption, focus
// mark. x and right close in on the space left for the caption as glyph and arrow take their
// parts.
void PaintGlass(HWND h, HDC dc, GlassState& s) {
  RECT rc;
  GetClientRect(h, &rc);
  const SkinPalette& p = s.palette ? *s.palette : SkinByName("");
  // The parent's colour first, so the rounded corners blend in.
  UniqueGdiObject bg(CreateSolidBrush(p.window));
  FillRect(dc, &rc, static_cast<HBRUSH>(bg.get()));
  const bool enabled = IsWindowEnabled(h);
  COLORREF top = p.buttonTop, bottom = p.buttonBottom;
  // Hover pulls the lower colour further towards the hot colour than the upper one; a disabled
  // button does not react.
  if (s.hot && enabled) top = Mix(top, p.buttonHot, 45), bottom = Mix(bottom, p.buttonHot, 60);
  // Swapping the two ends puts the darker or lighter side on the opposite edge, which makes the
  // button look pushed in.
  if (s.pressed) std::swap(top, bottom);
  const int radius = std::max<int>(4, (rc.bottom - rc.top) / 4);
  // A region leaves out its right and bottom edge, so one pixel is added to each to cover the full
  // client area.
  UniqueGdiObject clip(CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, radius, radius));
  SelectClipRgn(dc, static_cast<HRGN>(clip.get()));
  FillGradient(dc, rc, top, bottom);
  // Glass: a brighter upper half.
  RECT upper = rc;
  upper.bottom = rc.top + (rc.bottom - rc.top) / 2;
  FillGradient(dc, upper, Mix(top, RGB(255, 255, 255), 35), Mix(top, RGB(255, 255, 255), 12));
  // Clipping ends before the border is drawn, so the outline is not cut at the rounded corners.
  SelectClipRgn(dc, nullptr);
  UniqueGdiObject pen(CreatePen(PS_SOLID, 1, p.buttonBorder));
  {
    SelectObjectScope sp(dc, pen.get());
    SelectObjectScope sb(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, radius, radius);
  }

  int x = rc.left + s.style.imageOffset;
  if (s.style.glyph != Glyph::None) {
    const int g = s.style.glyphSize;
    // Centres the glyph vertically: a height of 40 and a glyph of 24 give 8 to 32.
    RECT box{x, (rc.top + rc.bottom - g) / 2, x + g, (rc.top + rc.bottom - g) / 2 + g};
    DrawGlyph(dc, s.style.glyph, box, p.accent, p.buttonText);
    x += g + s.style.imageSpacing;
  }
  int right = rc.right - 4;
  if (s.menu) {
    // Drop-down arrow.
    const int a = std::max<int>(3, (rc.bottom - rc.top) / 11);
    const int ax = rc.right - 2 * a - 3, ay = (rc.top + rc.bottom) / 2 - a / 2;
    POINT tri[3] = {{ax - a, ay}, {ax + a, ay}, {ax, ay + a}};
    UniqueGdiObject arrow(CreateSolidBrush(p.buttonText));
    SelectObjectScope sb(dc, arrow.get());
    SelectObjectScope sp(dc, GetStockObject(NULL_PEN));
    Polygon(dc, tri, 3);
    // The caption ends 2 pixels before the arrow, or before the separator on a split button, so
    // long text gets its ellipsis there instead of running underneath.
    right = ax - a - 2;
    if (s.split) {
      UniqueGdiObject sep(CreatePen(PS_SOLID, 1, p.buttonBorder));
      SelectObjectScope sp(dc, sep.get());
      MoveToEx(dc, SplitEdge(h), rc.top + 4, nullptr);
      LineTo(dc, SplitEdge(h), rc.bottom - 4);
      right = SplitEdge(h) - 2;
    }
  }
  SetBkMode(dc, TRANSPARENT);
  // A disabled caption is faded halfway into the button's lower colour, so it follows the palette.
  SetTextColor(dc, enabled ? p.buttonText : Mix(p.buttonText, p.buttonBottom, 50));
  // The font is not owned here: whoever sets the style keeps it alive while the button uses it.
  SelectObjectScope sf(dc, s.style.font ? s.style.font : GetStockObject(DEFAULT_GUI_FONT));
  RECT tr{x, rc.top, right, rc.bottom};
  std::wstring text = TextOf(h);
  // The caption's "&" marks its mnemonic: underlined, and "&&" is a plain "&".
  DrawTextW(dc, text.c_str(), -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  if (GetFocus() == h) {
    // The focus mark: a dotted frame inside the border in the text's colour.
    const int inset = std::max<int>(3, (rc.bottom - rc.top) / 8);
    // Dotted pens work only at a width of 1; wider ones are drawn solid.
    UniqueGdiObject dots(CreatePen(PS_DOT, 1, p.buttonText));
    SelectObjectScope sp(dc, dots.get());
    SelectObjectScope sb(dc, GetStockObject(NULL_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    RoundRect(dc, rc.left + inset, rc.top + inset, rc.right - inset, rc.bottom - inset, radius / 2, radius / 2);
  }
}

LRESULT CALLBACK GlassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  GlassState* s = TrackState<GlassState>(h, msg);
  switch (msg) {
    // Claims the erase as done, since WM_PAINT covers the whole client area; a separate erase
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      // Double-buffered to avoid flicker on hover.
      UniqueMemDc mem(CreateCompatibleDC(dc));
      // Made compatible with the window's DC, not the memory DC: a new memory DC holds a
      // monochrome bitmap, and the button would lose its colours.
      UniqueGdiObject bmp(CreateCompatibleBitmap(dc, rc.right, rc.bottom));
      {
        SelectObjectScope sel(mem.get(), bmp.get());
        if (s) PaintGlass(h, mem.get(), *s);
        BitBlt(dc, 0, 0, rc.right, rc.bottom, mem.get(), 0, 0, SRCCOPY);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The default handling comes first because it stores the new text, which the repaint then
      // reads back through TextOf.
      const LRESULT r = DefWindowProcW(h, msg, wp, lp);
      InvalidateRect(h, nullptr, FALSE);
      return r;
    }
    case WM_GETDLGCODE: {
      // A push button that takes Enter itself, so Enter on it is its click, not the dialog's.
      const auto* m = reinterpret_cast<const MSG*>(lp);
      // lp is null when the caller asks in general and points to a message when it asks about a
      // specific key, so Enter is claimed just for its own key press.
      const bool enter = m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN;
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON | (enter ? DLGC_WANTMESSAGE : 0);
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Without this, Space held down while the focus moves away would leave the button looking
      // pressed.
      if (s && msg == WM_KILLFOCUS) s->pressed = false;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      // Bit 30 tells that the key was already down, so auto-repeat does not press again. Space
      // clicks on release, Enter on the key press.
      if (wp == VK_SPACE && s && !(lp & (1 << 30))) {
        s->pressed = true;
        InvalidateRect(h, nullptr, FALSE);
      } else if (wp == VK_RETURN) {
        PostMessageW(h, BM_CLICK, 0, 0);
      }
      return 0;
    case WM_KEYUP:
      // Requires a press that began here: a Space released after the focus arrived from another
      // control does nothing.
      if (wp == VK_SPACE && s && s->pressed) {
        s->pressed = false;
        InvalidateRect(h, nullptr, FALSE);
        PostMessageW(h, BM_CLICK, 0, 0);
      }
      return 0;
    case WM_CHAR: return 0;
    case WM_MOUSEMOVE:
      if (s && !s->hot) {
        s->hot = true;
        // A leave request is used up by one WM_MOUSELEAVE; that message clears hot, so the next
        // move asks again.
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
        TrackMouseEvent(&t);
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_MOUSELEAVE:
      if (s) s->hot = false, s->pressed = false;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (s) s->pressed = true;
      // Capture brings the release here even when the mouse has left the button, so pressed cannot
      // stay set.
      SetCapture(h);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      // Read before pressed is cleared, as the test further down still needs it.
      const bool wasPressed = s && s->pressed;
      if (s) s->pressed = false;
      ReleaseCapture();
      InvalidateRect(h, nullptr, FALSE);
      RECT rc;
      GetClientRect(h, &rc);
      // The signed macros matter: with capture the release can lie left of or above the button and
      // give negative coordinates.
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // Releasing outside cancels the click.
      if (wasPressed && PtInRect(&rc, pt)) {
        if (s) s->lastClickX = pt.x;
        PostMessageW(h, BM_CLICK, 0, 0);
      }
      return 0;
    }
    case BM_CLICK:
      // A button of a window under a modal dialog does nothing, whoever sends the click.
      if (s && IsWindowEnabled(h) && IsWindowEnabled(GetAncestor(h, GA_ROOT))) {
        // On a split button 120 wide and 44 high the edge is at 102: a click at 110 opens the
        // menu, one at 50 runs the callback. Keyboard clicks carry -1 and so count as the main
        // part.
        const bool arrow = s->split && s->lastClickX >= SplitEdge(h);
        // Reset at once, or a later keyboard click would be judged by this mouse position.
        s->lastClickX = -1;
        if (s->onClick && !arrow) s->onClick();
        // A plain drop-down button runs its callback, if set, and then opens the menu; a split
        // button does one or the other.
        if (s->menu && (!s->split || arrow)) {
          RECT wr;
          GetWindowRect(h, &wr);
          HWND owner = GetParent(h);
          // The owner must be in the foreground, and the empty message must follow the menu;
          // otherwise Windows may not close the menu when the user clicks elsewhere.
          SetForegroundWindow(owner);
          // The menu opens below the button's left edge. The chosen entry reaches the parent as
          // WM_COMMAND, not the button's callback.
          TrackPopupMenu(s->menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, wr.left, wr.bottom, 0, owner, nullptr);
          PostMessageW(owner, WM_NULL, 0, 0);
        }
      }
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// ---------------------------------------------------------------------------------------
struct PanelState {
  // System colours apply until SetColors replaces them.
  COLORREF fill = GetSysColor(COLOR_BTNFACE);
  COLORREF border = GetSysColor(COLOR_BTNSHADOW);
};

LRESULT CALLBACK PanelProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  PanelState* s = TrackState<PanelState>(h, msg);
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      UniqueGdiObject fill(CreateSolidBrush(s ? s->fill : GetSysColor(COLOR_BTNFACE)));
      UniqueGdiObject border(CreateSolidBrush(s ? s->border : GetSysColor(COLOR_BTNSHADOW)));
      FillRect(dc, &rc, static_cast<HBRUSH>(fill.get()));
      // Drawn after the fill, which covers the full area and would hide a one-pixel frame drawn
      // earlier.
      FrameRect(dc, &rc, static_cast<HBRUSH>(border.get()));
      EndPaint(h, &ps);
      return 0;
    }
    // Controls placed on the panel notify it as their parent, so without forwarding the form would
    // miss their commands. The parameters pass unchanged, so a mouse position stays relative to
    // the panel.
    case WM_LBUTTONDOWN:
    case WM_COMMAND:
      // Clicks on the panel act on the form (dragging, commands).
      return SendMessageW(GetParent(h), msg, wp, lp);
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// ---------------------------------------------------------------------------------------
struct LabelState {
  // Borrowed like the button's font; while null, the stock GUI font is used.
  HFONT font = nullptr;
  COLORREF text = RGB(255, 255, 255);
  COLORREF background = RGB(0, 0, 0);
  LabelAlign align = LabelAlign::Left;
};

LRESULT CALLBACK LabelProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LabelState* s = TrackState<LabelState>(h, msg);
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(h, msg, wp, lp);
      InvalidateRect(h, nullptr, FALSE);
      return r;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      if (s) {
        UniqueGdiObject bg(CreateSolidBrush(s->background));
        FillRect(dc, &rc, static_cast<HBRUSH>(bg.get()));
        SelectObjectScope sf(dc, s->font ? s->font : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        // DT_NOPREFIX shows "&" as it is, since a label has no mnemonic, unlike the button's
        // caption.
        const UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX |
                         (s->align == LabelAlign::Center ? DT_CENTER : s->align == LabelAlign::Right ? DT_RIGHT : DT_LEFT);
        const std::wstring text = TextOf(h);
        // Raised look: a dark shadow one pixel down-right, the text on top.
        RECT shadow = rc;
        OffsetRect(&shadow, 1, 1);
        // The shadow is derived from the background, 70 percent towards black: a channel of 100
        // becomes 30. On a black background it is therefore invisible.
        SetTextColor(dc, Mix(s->background, RGB(0, 0, 0), 70));
        DrawTextW(dc, text.c_str(), -1, &shadow, fmt);
        SetTextColor(dc, s->text);
        DrawTextW(dc, text.c_str(), -1, &rc, fmt);
      }
      EndPaint(h, &ps);
      return 0;
    }
    // Lets a label serve as part of the form's surface, so pressing on it acts like pressing on
    // its parent.
    case WM_LBUTTONDOWN: return SendMessageW(GetParent(h), msg, wp, lp);
  }
  return DefWindowProcW(h, msg, wp, lp);
}

constexpr const wchar_t* kGlassClass = L"KrvGlassButton";
constexpr const wchar_t* kPanelClass = L"KrvFlatPanel";
constexpr const wchar_t* kLabelClass = L"KrvLabel3D";

}  // namespace

HWND GlassButton::Create(HWND parent, const std::string& text, int x, int y, int w, int h) {
  RegisterControlClass<GlassState>(kGlassClass, GlassProc);
  return CreateWindowExW(0, kGlassClass, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, w, h, parent,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

void GlassButton::SetStyle(HWND b, const GlassButtonStyle& style) {
  // The comma operator puts both the assignment and the repaint under the if; the other setters
  // follow the same pattern. The style is copied, so the caller's object may go away.
  if (auto* s = StateOf<GlassState>(b)) s->style = style, InvalidateRect(b, nullptr, FALSE);
}
void GlassButton::SetGlyph(HWND b, Glyph glyph) {
  if (auto* s = StateOf<GlassState>(b)) s->style.glyph = glyph, InvalidateRect(b, nullptr, FALSE);
}
void GlassButton::SetPalette(HWND b, const SkinPalette* palette) {
  if (auto* s = StateOf<GlassState>(b)) s->palette = palette, InvalidateRect(b, nullptr, FALSE);
}
void GlassButton::SetDropDown(HWND b, HMENU menu) {
  // Leaves split as it is; a button once made a split button stays one.
  if (auto* s = StateOf<GlassState>(b)) s->menu = menu, InvalidateRect(b, nullptr, FALSE);
}
void GlassButton::SetSplitDropDown(HWND b, HMENU menu) {
  if (auto* s = StateOf<GlassState>(b)) s->menu = menu, s->split = true, InvalidateRect(b, nullptr, FALSE);
}
void GlassButton::SetOnClick(HWND b, std::function<void()> onClick) {
  // Replaces the earlier callback. Nothing visible changes, so no repaint is requested.
  if (auto* s = StateOf<GlassState>(b)) s->onClick = std::move(onClick);
}

HWND FlatPanel::Create(HWND parent, int x, int y, int w, int h) {
  RegisterControlClass<PanelState>(kPanelClass, PanelProc);
  // Created hidden, without WS_VISIBLE, so the caller has to show it. WS_CLIPCHILDREN keeps the
  // panel's fill from painting over the controls on it.
  return CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_CLIPCHILDREN, x, y, w, h, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}
void FlatPanel::SetColors(HWND panel, COLORREF fill, COLORREF border) {
  if (auto* s = StateOf<PanelState>(panel)) s->fill = fill, s->border = border, InvalidateRect(panel, nullptr, TRUE);
}

HWND Label3D::Create(HWND parent, const std::string& text, int x, int y, int w, int h, LabelAlign align) {
  RegisterControlClass<LabelState>(kLabelClass, LabelProc);
  HWND l = CreateWindowExW(0, kLabelClass, Widen(text).c_str(), WS_CHILD | WS_VISIBLE, x, y, w, h, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  // Needs no repaint request: WM_PAINT is delivered later through the message loop, so the first
  // painting already sees the alignment.
  if (auto* s = StateOf<LabelState>(l)) s->align = align;
  return l;
}
void Label3D::SetFont(HWND l, HFONT font) {
  if (auto* s = StateOf<LabelState>(l)) s->font = font, InvalidateRect(l, nullptr, FALSE);
}
void Label3D::SetColors(HWND l, COLORREF text, COLORREF background) {
  // background also sets the shadow's colour, so both change together with this call.
  if (auto* s = StateOf<LabelState>(l)) s->text = text, s->background = background, InvalidateRect(l, nullptr, FALSE);
}

}  // namespace krv
