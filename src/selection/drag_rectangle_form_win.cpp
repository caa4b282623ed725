/*
 * Draws a layered, topmost red frame with a clickable label in its middle. Create builds the
 * window, the child label and the font, and has to succeed before the other methods have anything
 * to work on. SetLabel measures the text, sizes the label and centres it; a resize of the frame
 * centres it again. Messages for the label pass through LabelProc to LabelMessage, which tracks
 * hovering, paints, and runs the callbacks given to Create.
 */
#include "selection/drag_rectangle_form_win.hpp"

#include <windowsx.h>

#include <algorithm>

#include "base/app_state.hpp"
#include "platform/strings.hpp"
#include "platform/text_win.hpp"
#include "selection/window_pick.hpp"

namespace krv {
namespace {

constexpr COLORREF kKey = RGB(192, 192, 192);
constexpr BYTE kFrameAlpha = 190;
constexpr int kLabelMargin = 7;

// The handler is a heap-allocated std::function whose pointer sits in GWLP_USERDATA. Messages sent
// while CreateWindowExW is still running find no pointer there and get the default handling.
LRESULT CALLBACK LabelProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  using Fn = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
  auto* fn = reinterpret_cast<Fn*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  // WM_NCDESTROY is the last message a window receives, so the handler is freed here, after its
  // pointer is cleared.
  if (msg == WM_NCDESTROY && fn) {
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    delete fn;
    return DefWindowProcW(h, msg, wp, lp);
  }
  LRESULT r = 0;
  // An exception must not unwind out of a window procedure into system code, so it ends here and
  // the message gets the default handling.
  try {
    if (fn && (*fn)(h, msg, wp, lp, &r)) return r;
  } catch (...) {
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

TDragRectangleForm::TDragRectangleForm() = default;
TDragRectangleForm::~TDragRectangleForm() = default;

bool TDragRectangleForm::Create(HWND owner, std::function<void()> onLabelClick, std::function<void()> onEscape) {
  onLabelClick_ = std::move(onLabelClick);
  onEscape_ = std::move(onEscape);
  if (!CreateForm(kDragRectangleClass, Widen(kProgramTitle) + L" - Window Selection",
                  WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW, 0, 0, 100, 100, owner,
                  nullptr, LoadCursorW(nullptr, IDC_ARROW), static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))))
    return false;
  // A layered window stays invisible until its attributes are set. Pixels of exactly kKey
  // disappear; the rest are blended at 190 of 255, about 75 percent.
  SetLayeredWindowAttributes(hwnd_, kKey, kFrameAlpha, LWA_COLORKEY | LWA_ALPHA);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A window class stays registered for the whole process, so a second form finds it here and
  // skips the registration.
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), L"KrvPickerLabel", &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = LabelProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"KrvPickerLabel";
    RegisterClassExW(&wc);
  }
  JvLabel1 = CreateWindowExW(0, L"KrvPickerLabel", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  auto* fn = new std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>(
      [this](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) { return LabelMessage(h, m, w, l, r); });
  SetWindowLongPtrW(JvLabel1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(fn));
  AddControl("JvLabel1", JvLabel1);
  // Calibri, 20 pixels: the hover font is the same at any density.
  font_.reset(CreateFontW(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Calibri"));
  return true;
}

void TDragRectangleForm::SetLabel(const std::string& text, int maxWidth) {
  SetWindowTextW(JvLabel1, Widen(text).c_str());
  // Each carriage return becomes a line feed so that DrawTextW starts a new line. WM_PAINT makes
  // the same replacement, which keeps the drawn text in step with this measurement.
  const std::wstring w = Widen(ReplaceAll(text, "\r", "\n"));
  WindowDc dc(JvLabel1);
  SelectObjectScope sf(dc.get(), font_.get());
  const int inner = std::max(1, maxWidth - 2 * kLabelMargin);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc.get(), w.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX);
  // The first pass measures without wrapping. With maxWidth 200, inner is 186, so a text 250
  // pixels wide sets wrap_ and is measured again to learn its wrapped height.
  wrap_ = r.right > inner;
  if (wrap_) {
    r = {0, 0, inner, 0};
    DrawTextW(dc.get(), w.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  }
  // A single word wider than inner widens the measured rectangle even with word breaks, so the
  // total is still capped at maxWidth.
  const int width = std::min<int>(r.right + 2 * kLabelMargin, std::max(1, maxWidth));
  SetWindowPos(JvLabel1, nullptr, 0, 0, width, r.bottom + 2 * kLabelMargin, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CentreLabel();
  InvalidateRect(JvLabel1, nullptr, TRUE);
}

// The client rectangle starts at 0,0, so its right and bottom are sizes. The label's rectangle is
// in screen coordinates, and just its differences are used.
void TDragRectangleForm::CentreLabel() {
  RECT rc, lr;
  GetClientRect(hwnd_, &rc);
  GetWindowRect(JvLabel1, &lr);
  const Point at = CentredIn(rc.right, rc.bottom, lr.right - lr.left, lr.bottom - lr.top);
  SetWindowPos(JvLabel1, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TDragRectangleForm::ShowNoActivate() {
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  SetLayeredWindowAttributes(hwnd_, kKey, kFrameAlpha, LWA_COLORKEY | LWA_ALPHA);
}

void TDragRectangleForm::Hide() {
  if (IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
}

bool TDragRectangleForm::LabelMessage(HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT* result) {
  switch (msg) {
    case WM_MOUSEMOVE:
      // Leave tracking is one-shot: it is requested on the first move after entry, and
      // WM_MOUSELEAVE clears the flag so that the next entry requests it again.
      if (!hover_) {
        hover_ = true;
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, h, 0};
        TrackMouseEvent(&tme);
        InvalidateRect(h, nullptr, TRUE);
      }
      return true;
    case WM_MOUSELEAVE:
      hover_ = false;
      InvalidateRect(h, nullptr, TRUE);
      return true;
    case WM_LBUTTONUP:
      if (onLabelClick_) onLabelClick_();
      return true;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE && onEscape_) onEscape_();
      return true;
    // Reporting the background as erased leaves all drawing to WM_PAINT, which avoids a flash
    // between the two.
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      UniqueGdiObject key(CreateSolidBrush(kKey));
      FillRect(dc, &rc, static_cast<HBRUSH>(key.get()));
      // The body is filled so the whole label takes the click (a keyed body lets it through).
      UniqueGdiObject body(CreateSolidBrush(hover_ ? RGB(215, 215, 215) : RGB(238, 238, 238)));
      UniqueGdiObject pen(CreatePen(PS_SOLID, 1, hover_ ? RGB(223, 0, 0) : RGB(255, 0, 0)));
      FillRect(dc, &rc, static_cast<HBRUSH>(body.get()));
      {
        // The hollow brush limits RoundRect to its outline, so the body filled above stays as it
        // is.
        SelectObjectScope sb(dc, GetStockObject(NULL_BRUSH));
        SelectObjectScope sp(dc, pen.get());
        RoundRect(dc, 0, 0, rc.right, rc.bottom, 8, 8);
      }
      SelectObjectScope sf(dc, font_.get());
      SetBkMode(dc, TRANSPARENT);
      const std::wstring text = Widen(ReplaceAll(Form::GetText(h), "\r", "\n"));
      RECT tr{rc.left + kLabelMargin, rc.top + kLabelMargin, rc.right - kLabelMargin, rc.bottom - kLabelMargin};
      // The grey copy sits one pixel right and down and is drawn first, so the black text covers
      // it where they overlap.
      RECT shadow = tr;
      OffsetRect(&shadow, 1, 1);
      // The wrapping must match what SetLabel measured, or the lines would not fit the label's
      // height.
      const UINT flags = DT_CENTER | DT_NOPREFIX | (wrap_ ? DT_WORDBREAK : 0);
      SetTextColor(dc, RGB(230, 230, 230));
      DrawTextW(dc, text.c_str(), -1, &shadow, flags);
      SetTextColor(dc, RGB(0, 0, 0));
      DrawTextW(dc, text.c_str(), -1, &tr, flags);
      EndPaint(h, &ps);
      return true;
    }
  }
  return false;
}

bool TDragRectangleForm::HandleMessage(UINT msg, WPARAM wp, LPARAM, LRESULT* result) {
  switch (msg) {
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE && onEscape_) onEscape_();
      return true;
    case WM_SIZE:
      CentreLabel();
      InvalidateRect(hwnd_, nullptr, TRUE);
      return false;
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      RECT rc;
      GetClientRect(hwnd_, &rc);
      UniqueGdiObject key(CreateSolidBrush(kKey));
      FillRect(dc, &rc, static_cast<HBRUSH>(key.get()));
      // Shape1: a red outline 3 pixels wide.
      UniqueGdiObject red(CreateSolidBrush(RGB(255, 0, 0)));
      // FrameRect draws a border one pixel wide, so three nested ones make the outline: in a
      // client area 100 wide they cover columns 0 to 2 and 97 to 99.
      for (int i = 0; i < 3; ++i) {
        RECT r{rc.left + i, rc.top + i, rc.right - i, rc.bottom - i};
        FrameRect(dc, &r, static_cast<HBRUSH>(red.get()));
      }
      EndPaint(hwnd_, &ps);
      return true;
    }
  }
  return false;
}

}  // namespace krv
