/*
 * Runs a borderless popup whose key-coloured pixels are cut out by window layering, with two child
 * labels painted by a window class of their own. OnCreate builds the fonts, labels and timers; the
 * setters then change a few fields and either reapply the layering or invalidate the window, and
 * the next WM_PAINT draws from those fields. Label text lives in the label windows themselves and
 * is read back for both measuring and painting. Timer ticks go to whatever handlers
 * SetTimerHandlers stored last.
 */
#include "recording/frame_select_form_win.hpp"

#include "platform/text_win.hpp"

namespace krv {
namespace {

// Must equal the colour background_ starts with in the class: the window fill, the label corners
// and the layering key only vanish together while they match exactly.
constexpr COLORREF kKeyGrey = RGB(128, 128, 128);
constexpr COLORREF kVeilGrey = RGB(230, 230, 230);
constexpr COLORREF kOutline = RGB(255, 0, 128);
constexpr const wchar_t* kLabelClass = L"TJvLabel";

// Look of one owner-painted label of the frame.
struct LabelStyle {
  // Borrowed: the form owns the font, and copies of the style share the same handle.
  HFONT font = nullptr;
  COLORREF text = RGB(0, 0, 0), back = RGB(192, 192, 192);
  bool framed = false;
  COLORREF frame = RGB(223, 0, 0);
  int radius = 0, margin = 0;
  bool centred = false;
};

// Turns the window text into lines DrawTextW can break: "a\r\r5" becomes "a\n\n5", which puts the
// 5 on the third line, and "\r\n" becomes a single break.
std::wstring DisplayText(HWND label) {
  const int len = GetWindowTextLengthW(label);
  std::wstring w(static_cast<size_t>(len) + 1, L'\0');
  GetWindowTextW(label, w.data(), len + 1);
  w.resize(static_cast<size_t>(len));
  // A lone carriage return breaks the line as well.
  std::wstring out;
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i] == L'\r') {
      out += L'\n';
      if (i + 1 < w.size() && w[i + 1] == L'\n') ++i;
    } else {
      out += w[i];
    }
  }
  return out;
}

// The style is null until CreateLabel stores it, so messages sent during window creation must cope
// without one; a paint then draws nothing.
LRESULT CALLBACK LabelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* style = reinterpret_cast<LabelStyle*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    // Lets the mouse fall through to the parent form, so the labels never take clicks.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_SETTEXT: {
      // The default procedure stores the new text first; the repaint reads it back through
      // DisplayText.
      const LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Stays outside the style check because BeginPaint validates the window; without it WM_PAINT
      // would keep coming.
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (style) {
        HBRUSH back = CreateSolidBrush(style->back);
        if (style->framed) {
          // Corners outside the rounded frame take the key colour, so they vanish with the frame.
          HBRUSH key = CreateSolidBrush(kKeyGrey);
          FillRect(dc, &rc, key);
          DeleteObject(key);
          HPEN pen = CreatePen(PS_SOLID, 1, style->frame);
          HGDIOBJ oldPen = SelectObject(dc, pen);
          HGDIOBJ oldBrush = SelectObject(dc, back);
          // RoundRect wants the width and height of the corner ellipse, hence the doubling: a
          // radius of 4 gives 8 by 8.
          RoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, style->radius * 2, style->radius * 2);
          // Brush and pen have to leave the device context before they are deleted.
          SelectObject(dc, oldBrush);
          SelectObject(dc, oldPen);
          DeleteObject(pen);
        } else {
          FillRect(dc, &rc, back);
        }
        DeleteObject(back);
        HGDIOBJ oldFont = SelectObject(dc, style->font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, style->text);
        const std::wstring text = DisplayText(hwnd);
        RECT tr = rc;
        InflateRect(&tr, -style->margin, -style->margin);
        if (style->centred) {
          RECT calc = tr;
          // DT_VCENTER only works on a single line, so the wrapped text is measured first and
          // moved down by half the spare height: 60 pixels of text in 100 start 20 lower.
          DrawTextW(dc, text.c_str(), -1, &calc, DT_CENTER | DT_CALCRECT | DT_NOPREFIX);
          const int h = calc.bottom - calc.top;
          tr.top += (tr.bottom - tr.top - h) / 2;
          DrawTextW(dc, text.c_str(), -1, &tr, DT_CENTER | DT_NOPREFIX);
        } else {
          DrawTextW(dc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        SelectObject(dc, oldFont);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    // The last message a window receives, so no later paint can reach the freed style.
    case WM_NCDESTROY: delete style; break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Registers the class on first use. The label starts hidden at a placeholder size until
// LayoutLabels places it, and owns a heap copy of the style that goes when the window does.
// Returns null when creation fails.
HWND CreateLabel(HWND parent, const std::string& text, const LabelStyle& style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), kLabelClass, &wc)) {
    wc.lpfnWndProc = LabelProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kLabelClass;
    RegisterClassExW(&wc);
  }
  HWND h = CreateWindowExW(0, kLabelClass, Widen(text).c_str(), WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (h) SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new LabelStyle(style)));
  return h;
}

// A negative height asks for the character height, without the internal leading that a positive
// one would include.
HFONT MakeFont(int pixels, int weight) {
  return CreateFontW(-pixels, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Calibri");
}

}  // namespace

TFrameSelectForm::TFrameSelectForm() = default;

TFrameSelectForm::~TFrameSelectForm() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  // Fonts go after the window, since its child labels paint with them until destroyed.
  if (countdownFont_) DeleteObject(countdownFont_);
  if (bannerFont_) DeleteObject(bannerFont_);
}

bool TFrameSelectForm::Create() {
  static HBRUSH grey = CreateSolidBrush(kKeyGrey);
  return CreateForm(kFrameSelectFormClass, L"FrameSelectForm", WS_POPUP,
                    WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED, 0, 0, 320, 240, nullptr,
                    nullptr, nullptr, grey);
}

void TFrameSelectForm::OnCreate() {
  countdownFont_ = MakeFont(Scale(29), FW_BOLD);
  bannerFont_ = MakeFont(Scale(23), FW_BOLD);
  AddComponent({"Shape1", nullptr, {}, {}});
  LabelStyle countdown;
  countdown.font = countdownFont_;
  countdown.text = RGB(0, 0, 0);
  countdown.back = RGB(192, 192, 192);
  countdown.framed = true;
  countdown.radius = Scale(4);
  // LayoutLabels adds this same margin on both sides when it sizes the label; change the two
  // together.
  countdown.margin = Scale(20);
  countdown.centred = true;
  JvLabel1 = AddControl("JvLabel1", CreateLabel(hwnd_, "  Screen Recording is starting in ...  \r\r5", countdown));
  LabelStyle banner;
  banner.font = bannerFont_;
  banner.text = RGB(255, 255, 255);
  banner.back = RGB(255, 62, 62);
  banner.margin = Scale(8);
  JvLabel2 = AddControl("JvLabel2", CreateLabel(hwnd_, "Stop screen recording by pressing CTRL+ALT+F hotkey", banner));
  // The handler is looked up at each tick, so it may be set or replaced after the timer exists; an
  // empty one makes the tick do nothing.
  bannerTimer_ = &AddTimer("Banner_timer", 1000, [this] {
    if (onBanner_) onBanner_();
  });
  clickFixTimer_ = &AddTimer("clickFIX", 500, [this] {
    if (onClickFix_) onClickFix_();
  });
  stopGuardTimer_ = &AddTimer("StopGuard", 15000, [this] {
    if (onStopGuard_) onStopGuard_();
  });
  // A layered window stays invisible until its attributes have been set once.
  ApplyLayering();
}

void TFrameSelectForm::SetTimerHandlers(std::function<void()> bannerTick, std::function<void()> clickFixTick,
                                        std::function<void()> stopGuardTick) {
  onBanner_ = std::move(bannerTick);
  onClickFix_ = std::move(clickFixTick);
  onStopGuard_ = std::move(stopGuardTick);
}

// Brings the window style in line with colorKey_ and blend_. With neither on, the layered style is
// removed and the window is plain opaque; with only the key on, the alpha passed is 255.
void TFrameSelectForm::ApplyLayering() {
  if (!hwnd_) return;
  const DWORD flags = (colorKey_ ? LWA_COLORKEY : 0) | (blend_ ? LWA_ALPHA : 0);
  LONG_PTR ex = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
  if (!flags) {
    if (ex & WS_EX_LAYERED) SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
  } else {
    // The style has to be back before the attributes are set, as the call fails on a window that
    // isn't layered.
    if (!(ex & WS_EX_LAYERED)) SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    SetLayeredWindowAttributes(hwnd_, kKeyGrey, blend_ ? alpha_ : 255, flags);
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// Null checks matter here: WM_SIZE also leads to this method, whether or not the labels exist yet.
void TFrameSelectForm::LayoutLabels() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  if (JvLabel2) MoveWindow(JvLabel2, 0, rc.bottom - Scale(54), rc.right, Scale(54), TRUE);
  if (JvLabel1) {
    // The countdown label sizes itself to its text and sits in the middle.
    HDC dc = GetDC(JvLabel1);
    // A fresh device context carries the system font; measuring with it would give a wrong size.
    HGDIOBJ old = SelectObject(dc, countdownFont_);
    const std::wstring text = DisplayText(JvLabel1);
    RECT calc{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), -1, &calc, DT_CENTER | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(JvLabel1, dc);
    // With a scaled margin of 20, text of 300 by 90 makes a label of 340 by 130, placed at 330,
    // 335 in a client area of 1000 by 800.
    const int w = calc.right - calc.left + 2 * Scale(20);
    const int h = calc.bottom - calc.top + 2 * Scale(20);
    MoveWindow(JvLabel1, (rc.right - w) / 2, (rc.bottom - h) / 2, w, h, TRUE);
  }
}

void TFrameSelectForm::SetBounds(const Rect& b) {
  SetWindowPos(hwnd_, nullptr, b.left, b.top, b.Width(), b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  LayoutLabels();
}

Rect TFrameSelectForm::Bounds() {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return {r.left, r.top, r.right, r.bottom};
}

// Hiding ignores the text, so the label keeps its former wording.
void TFrameSelectForm::SetBanner(bool visible, const std::string& text) {
  if (visible) SetText(JvLabel2, text);
  ShowWindow(JvLabel2, visible ? SW_SHOWNA : SW_HIDE);
}

void TFrameSelectForm::SetOutlineVisible(bool visible) {
  outline_ = visible;
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// The text goes in before the layout because the label's size is measured from it.
void TFrameSelectForm::ShowCountdownLabel(const std::string& text) {
  SetText(JvLabel1, text);
  LayoutLabels();
  ShowWindow(JvLabel1, SW_SHOWNA);
}

void TFrameSelectForm::HideCountdownLabel() { ShowWindow(JvLabel1, SW_HIDE); }

// Turning the veil on drops the colour key and fills with a lighter grey, so the inside covers the
// screen, solid or translucent as blend_ says. Turning it off restores key and key-coloured fill
// together.
void TFrameSelectForm::SetVeil(bool on) {
  colorKey_ = !on;
  background_ = on ? kVeilGrey : kKeyGrey;
  ApplyLayering();
}

void TFrameSelectForm::SetBlend(bool on, uint8_t alpha) {
  blend_ = on;
  alpha_ = alpha;
  ApplyLayering();
}

void TFrameSelectForm::ShowNoActivate() {
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void TFrameSelectForm::Hide() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

bool TFrameSelectForm::Visible() { return hwnd_ && IsWindowVisible(hwnd_); }

// The null brush keeps the rectangle from filling the inside, and the transparent mode leaves the
// gaps between dots in the background colour. PS_DOT needs a pen one pixel wide.
void TFrameSelectForm::Paint(HDC dc) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  HBRUSH back = CreateSolidBrush(background_);
  FillRect(dc, &rc, back);
  DeleteObject(back);
  if (outline_) {
    HPEN pen = CreatePen(PS_DOT, 1, kOutline);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
}

// True means the message is dealt with and *result holds the answer; WM_SIZE returns false after
// the layout so that its usual handling still follows.
bool TFrameSelectForm::HandleMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) {
  switch (msg) {
    // Paint fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      Paint(dc);
      EndPaint(hwnd_, &ps);
      *result = 0;
      return true;
    }
    case WM_MOUSEACTIVATE: *result = MA_NOACTIVATE; return true;
    case WM_SIZE: LayoutLabels(); return false;
    case WM_CLOSE: Hide(); *result = 0; return true;  // created once and reused
  }
  return false;
}

}  // namespace krv
