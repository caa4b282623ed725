/*
 * Shows an enlarged copy of the screen around the pointer in a small topmost window that moves
 * with it. Create builds the window and its controls, then starts a thread that waits and posts
 * kZoomTick. The work happens in zoomTimerTimer on the window's thread, which renders into image_;
 * WM_PAINT copies that out. The two threads share an event and two atomics held by this object, so
 * the destructor joins the thread before they are destroyed.
 */
#include "selection/zoom_form_win.hpp"

#include <commctrl.h>

#include "base/app_state.hpp"
#include "base/log.hpp"
#include "platform/text_win.hpp"
#include "selection/area_geometry.hpp"
#include "selection/area_select_form_win.hpp"

namespace krv {
namespace {

constexpr UINT kZoomTick = WM_APP + 40;
constexpr DWORD kZoomIntervalMs = 65;
constexpr COLORREF kCrosshair = RGB(205, 89, 74);
constexpr COLORREF kBorder = RGB(245, 139, 76);

// Must be called straight after the failing call, since a later API call can overwrite the last
// error.
std::string LastErrorText() {
  wchar_t buf[512] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, buf, 512,
                 nullptr);
  return Narrow(buf);
}

}  // namespace

TFormZoom::TFormZoom(TFormAreaSelect& overlay) : overlay_(overlay) {}

TFormZoom::~TFormZoom() { StopTimer(); }

// Setting the event ends the thread's wait at once, and the join makes sure it has finished. The
// two checks let this run even if Create failed before either existed.
void TFormZoom::StopTimer() {
  if (stop_) SetEvent(stop_.get());
  if (timer_.joinable()) timer_.join();
}

bool TFormZoom::Create(HWND owner) {
  RECT r{0, 0, Scale(174), Scale(131)};
  if (!CreateForm(kZoomFormClass, Widen(kProgramTitle), WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOPMOST, 0,
                  0, r.right, r.bottom, owner, nullptr, nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))))
    return false;
  const HINSTANCE inst = GetModuleHandleW(nullptr);
  // The settings panel stays hidden: magnification 6 and the crosshair are fixed.
  pnlMain = AddControl("pnlMain", CreateWindowExW(0, L"BUTTON", L" Zoom factor ", WS_CHILD | BS_GROUPBOX, 0, 0, Scale(150),
                                                  Scale(90), hwnd_, nullptr, inst, nullptr));
  tbZoomFactor = AddControl("tbZoomFactor", CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS,
                                                            Scale(8), Scale(18), Scale(134), Scale(26), pnlMain, nullptr,
                                                            inst, nullptr));
  SendMessageW(tbZoomFactor, TBM_SETRANGE, TRUE, MAKELPARAM(1, 4));
  SendMessageW(tbZoomFactor, TBM_SETPAGESIZE, 0, 1);
  SendMessageW(tbZoomFactor, TBM_SETPOS, TRUE, 3);
  chkCrosshair = AddControl("chkCrosshair", CreateWindowExW(0, L"BUTTON", L"Show crosshair",
                                                            WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, Scale(8), Scale(60),
                                                            Scale(134), Scale(20), pnlMain, nullptr, inst, nullptr));
  SendMessageW(chkCrosshair, BM_SETCHECK, BST_CHECKED, 0);

  ZoomIndex_ = static_cast<int>(SendMessageW(tbZoomFactor, TBM_GETPOS, 0, 0));
  // A position outside the trackbar's range, such as the 0 returned when the control could not be
  // made, falls back to 3.
  if (ZoomIndex_ < 1 || ZoomIndex_ > 4) ZoomIndex_ = 3;
  WriteLog("Inf - FormZoom.FormCreate enter");
  // SetWindowLongPtrW returns the previous value, which may itself be 0. Clearing the last error
  // first is what tells that case from a failure.
  SetLastError(0);
  if (!SetWindowLongPtrW(hwnd_, GWL_STYLE, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU) && GetLastError())
    WriteLog("Err - FormZoom.FormCreate failed2: " + LastErrorText());
  SetLastError(0);
  // Windows caches frame data, so the changed styles need the SWP_FRAMECHANGED call to take full
  // effect.
  if ((!SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, WS_EX_APPWINDOW | WS_EX_CONTROLPARENT | WS_EX_TOPMOST) && GetLastError()) ||
      !SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED))
    WriteLog("Err - FormZoom.FormCreate failed3: " + LastErrorText());
  GetClientRect(hwnd_, &r);
  SetWindowPos(hwnd_, nullptr, 0, 0, Scale(174), Scale(131), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  FormResize();

  // A manual-reset event stays set once signalled, so the thread sees the stop whenever it next
  // waits.
  stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HWND target = hwnd_;
  HANDLE stop = stop_.get();
  timer_ = std::thread([this, target, stop] {
    // Waits the interval less the time the last tick took, then has the UI thread tick.
    for (;;) {
      // A tick that took 20 ms leaves a wait of 45. The comparison keeps the unsigned subtraction
      // from wrapping when a tick took longer than the interval.
      const DWORD took = lastTickMs_.load();
      if (WaitForSingleObject(stop, took >= kZoomIntervalMs ? 0 : kZoomIntervalMs - took) == WAIT_OBJECT_0) return;
      // The flag allows one outstanding tick at a time, so a busy UI thread does not collect a
      // queue of them.
      if (!tickPending_.exchange(true)) PostMessageW(target, kZoomTick, 0, 0);
    }
  });
  WriteLog("Inf - FormZoom.FormCreate exit");
  return true;
}

void TFormZoom::FormResize() {
  RECT rc, pr;
  GetClientRect(hwnd_, &rc);
  GetWindowRect(pnlMain, &pr);
  SetWindowPos(pnlMain, nullptr, (rc.right - (pr.right - pr.left)) / 2, (rc.bottom - (pr.bottom - pr.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The picture no longer fits the client area; the next tick that draws makes a new one.
  image_.reset();
}

void TFormZoom::zoomTimerTimer() {
  const HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (owner && IsIconic(owner)) return;
  POINT p;
  if (!GetCursorPos(&p)) return;
  const Rect m = overlay_.OverlayBounds();
  RECT wr, rc;
  GetWindowRect(hwnd_, &wr);
  GetClientRect(hwnd_, &rc);
  // The window is moved before the check for hiding, so it is already in place when it is shown
  // again.
  const Point at = MagnifierPosition({p.x, p.y}, m, wr.right - wr.left, wr.bottom - wr.top, Dpi());
  if (at.x != wr.left || at.y != wr.top)
    SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (MagnifierHidden({p.x, p.y}, overlay_.ToolbarOnScreen(), overlay_.SizeListOpen, overlay_.OverlayDragActive)) {
    if (IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(pnlMain, SW_HIDE);
  imageShown_ = true;
  ++ticks_;

  const int W = rc.right, H = rc.bottom;
  WindowDc screen(nullptr);
  // The bitmap is kept between ticks and replaced just when it is missing or the client size has
  // changed.
  if (!image_ || imageSize_.cx != W || imageSize_.cy != H) {
    // It is made from the screen's DC because a fresh memory DC holds a monochrome bitmap, and a
    // compatible one would be monochrome too.
    image_.reset(CreateCompatibleBitmap(screen.get(), W, H));
    imageSize_ = {W, H};
  }
  const Rect src = MagnifierSource({p.x, p.y}, W, H, ZoomIndex_, GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                   GetSystemMetrics(SM_CYVIRTUALSCREEN));
  UniqueMemDc mem(CreateCompatibleDC(screen.get()));
  {
    // A bitmap can be selected into one DC at a time. Closing this block releases image_, so
    // WM_PAINT can select it into its own.
    SelectObjectScope sb(mem.get(), image_.get());
    SetStretchBltMode(mem.get(), COLORONCOLOR);
    StretchBlt(mem.get(), 0, 0, W, H, screen.get(), src.left, src.top, src.Width(), src.Height(), SRCCOPY);
    if (SendMessageW(chkCrosshair, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      UniqueGdiObject pen(CreatePen(PS_SOLID, ZoomIndex_, kCrosshair));
      SelectObjectScope sp(mem.get(), pen.get());
      const Point c = MagnifierCrosshair({p.x, p.y}, src, ZoomIndex_);
      // Each arm is a quarter of the client size: with W at 174 the horizontal line runs from 43
      // pixels left of the centre to 43 right of it.
      MoveToEx(mem.get(), c.x - W / 4, c.y, nullptr);
      LineTo(mem.get(), c.x + W / 4, c.y);
      MoveToEx(mem.get(), c.x, c.y - H / 4, nullptr);
      LineTo(mem.get(), c.x, c.y + H / 4);
      UniqueGdiObject border(CreatePen(PS_SOLID, 1, kBorder));
      SelectObjectScope sb2(mem.get(), border.get());
      SelectObjectScope sbr(mem.get(), GetStockObject(NULL_BRUSH));
      Rectangle(mem.get(), 0, 0, W, H);
    }
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
}

bool TFormZoom::HandleMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) {
  switch (msg) {
    case kZoomTick: {
      // The measured time shortens the thread's next wait. The pending flag is cleared last, so no
      // new tick is posted while this one runs.
      const DWORD start = GetTickCount();
      zoomTimerTimer();
      lastTickMs_ = GetTickCount() - start;
      tickPending_ = false;
      return true;
    }
    case WM_SIZE:
      FormResize();
      return false;
    // A click on the magnifier must not take the activation away from the window in use.
    case WM_MOUSEACTIVATE:
      *result = MA_NOACTIVATE;
      return true;
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      // After a resize there is no picture until the next drawing tick, and nothing is copied in
      // the meantime.
      if (image_ && imageShown_) {
        UniqueMemDc mem(CreateCompatibleDC(dc));
        SelectObjectScope sb(mem.get(), image_.get());
        BitBlt(dc, 0, 0, imageSize_.cx, imageSize_.cy, mem.get(), 0, 0, SRCCOPY);
      }
      EndPaint(hwnd_, &ps);
      return true;
    }
  }
  return false;
}

}  // namespace krv
