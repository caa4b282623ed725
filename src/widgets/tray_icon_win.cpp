/*
 * Keeps one notification-area icon for a window and turns the shell's callback messages into
 * simple events. Add must succeed before balloons can be shown; hint and icon may be set earlier
 * and are picked up by Add. A balloon can end by a click, by the shell or by the owner's timer,
 * and balloonShown_ is shared by those paths so that its end is reported once. The owner has to
 * pass on both the callback message and WM_TIMER.
 */
#include "widgets/tray_icon_win.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {
constexpr UINT kIconId = 1;
}

TrayIcon::TrayIcon(HWND owner, UINT callbackMessage, HICON icon)
    : owner_(owner), callback_(callbackMessage), icon_(icon), taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {}

TrayIcon::~TrayIcon() { Remove(); }

// The owner and the icon id together name the icon to the shell, so each call must send the same
// pair. The structure starts zeroed and the copy stops one short of the array, so a long hint is
// cut but still terminated.
NOTIFYICONDATAW TrayIcon::Data(UINT flags) const {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = owner_;
  d.uID = kIconId;
  d.uFlags = flags;
  d.uCallbackMessage = callback_;
  d.hIcon = icon_;
  wcsncpy(d.szTip, hint_.c_str(), ARRAYSIZE(d.szTip) - 1);
  return d;
}

bool TrayIcon::Add() {
  NOTIFYICONDATAW d = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  added_ = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
  if (added_) {
    // Must follow each add. It selects the message layout that Translate reads, in which the plain
    // tooltip appears only with NIF_SHOWTIP.
    d.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &d);
  }
  return added_;
}

void TrayIcon::Remove() {
  // Makes a second call harmless, such as the destructor's after an explicit Remove.
  if (!added_) return;
  NOTIFYICONDATAW d = Data(0);
  Shell_NotifyIconW(NIM_DELETE, &d);
  added_ = false;
}

void TrayIcon::SetHint(const std::string& hint) {
  hint_ = Widen(hint);
  if (!added_) return;
  NOTIFYICONDATAW d = Data(NIF_TIP | NIF_SHOWTIP);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void TrayIcon::SetIcon(HICON icon) {
  icon_ = icon;
  if (!added_) return;
  NOTIFYICONDATAW d = Data(NIF_ICON);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

HICON MakePausedIcon(HICON base, int size) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueGdiObject color(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || !bits) return nullptr;
  {
    UniqueMemDc dc(CreateCompatibleDC(nullptr));
    SelectObjectScope select(dc.get(), color.get());
    DrawIconEx(dc.get(), 0, 0, base, size, size, 0, nullptr, DI_NORMAL);
  }
  // GDI may still hold the drawing in its batch; the pixels are read directly from here on.
  GdiFlush();
  auto* px = static_cast<uint32_t*>(bits);
  // An icon without an alpha channel drew opaque pixels with alpha 0.
  bool alpha = false;
  for (int i = 0; i < size * size && !alpha; ++i) alpha = (px[i] >> 24) != 0;
  if (!alpha)
    for (int i = 0; i < size * size; ++i) px[i] |= 0xFF000000u;
  // The mark: a dark square over the lower right corner with two light bars, readable at 16 px.
  const int b = std::max(7, size * 9 / 16), x0 = size - b, y0 = size - b;
  // At 16 pixels the square is 9 wide from 7, with bars 2 wide and a gap of 1: columns 9 to 10 and
  // 12 to 13, rows 8 to 14.
  const int bar = std::max(2, b / 4), gap = std::max(1, b / 7), top = y0 + b / 5, bottom = size - b / 5;
  const int left = x0 + (b - 2 * bar - gap) / 2;
  for (int y = y0; y < size; ++y) {
    for (int x = x0; x < size; ++x) {
      const bool inBar = y >= top && y < bottom && ((x >= left && x < left + bar) || (x >= left + bar + gap && x < left + 2 * bar + gap));
      px[y * size + x] = inBar ? 0xFFFFFFFFu : 0xFF303030u;
    }
  }
  // With an alpha channel the mask is not used; all of it opaque.
  std::string maskBits(static_cast<size_t>((size + 15) / 16 * 2 * size), '\0');
  // Rows of a one-bit bitmap are padded to 16 bits: 2 bytes each for 16 pixels, 4 for 20.
  UniqueGdiObject mask(CreateBitmap(size, size, 1, 1, maskBits.data()));
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmMask = static_cast<HBITMAP>(mask.get());
  ii.hbmColor = static_cast<HBITMAP>(color.get());
  // The system copies both bitmaps, so the local ones can be freed on return.
  return CreateIconIndirect(&ii);
}

bool TrayIcon::ShowBalloon(const std::string& title, const std::string& text, BalloonIcon icon, int seconds) {
  if (!added_) return false;
  NOTIFYICONDATAW d = Data(NIF_INFO);
  wcsncpy(d.szInfoTitle, Widen(title).c_str(), ARRAYSIZE(d.szInfoTitle) - 1);
  wcsncpy(d.szInfo, Widen(text).c_str(), ARRAYSIZE(d.szInfo) - 1);
  d.uTimeout = static_cast<UINT>(seconds) * 1000;
  d.dwInfoFlags = icon == BalloonIcon::Info ? NIIF_INFO
                  : icon == BalloonIcon::Warning ? NIIF_WARNING
                  : icon == BalloonIcon::Error ? NIIF_ERROR
                                               : NIIF_NONE;
  if (!Shell_NotifyIconW(NIM_MODIFY, &d)) return false;
  // Reusing the timer id replaces a running timer, so a second balloon gets its full time.
  balloonShown_ = true;
  // The shell's own time-out is not honoured everywhere; hide it ourselves.
  SetTimer(owner_, kBalloonTimerId, static_cast<UINT>(seconds) * 1000, nullptr);
  return true;
}

void TrayIcon::HideBalloon() {
  KillTimer(owner_, kBalloonTimerId);
  if (!balloonShown_) return;
  // Cleared before the shell is told, so the hide notification that may follow translates to None.
  // The empty text sent below is what removes the balloon.
  balloonShown_ = false;
  if (!added_) return;
  NOTIFYICONDATAW d = Data(NIF_INFO);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

bool TrayIcon::OnTimer(UINT_PTR id, TrayEvent* event) {
  if (id != kBalloonTimerId) return false;
  // Read first because HideBalloon clears it. The event is written only when the timer was the
  // balloon's.
  const bool wasShown = balloonShown_;
  HideBalloon();
  *event = wasShown ? TrayEvent::BalloonHide : TrayEvent::None;
  return true;
}

TrayEvent TrayIcon::Translate(WPARAM, LPARAM lp) {
  // With NOTIFYICON_VERSION_4 the event is in the low word of lParam.
  switch (LOWORD(lp)) {
    case WM_LBUTTONUP: return TrayEvent::Click;
    case WM_LBUTTONDBLCLK: return TrayEvent::DoubleClick;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: return TrayEvent::RightClick;
    case NIN_BALLOONUSERCLICK:
      KillTimer(owner_, kBalloonTimerId);
      // A later hide notification for the clicked balloon is then not reported as a second event.
      balloonShown_ = false;
      return TrayEvent::BalloonClick;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
      if (!balloonShown_) return TrayEvent::None;
      KillTimer(owner_, kBalloonTimerId);
      balloonShown_ = false;
      return TrayEvent::BalloonHide;
  }
  return TrayEvent::None;
}

void TrayIcon::PopupMenu(HMENU menu, UINT defaultId) {
  POINT pt;
  GetCursorPos(&pt);
  if (defaultId) SetMenuDefaultItem(menu, defaultId, FALSE);
  // Without the foreground window the menu would stay open when the user clicks elsewhere; the
  // empty message posted afterwards completes the same well-known workaround.
  SetForegroundWindow(owner_);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, pt.x, pt.y, 0, owner_, nullptr);
  PostMessageW(owner_, WM_NULL, 0, 0);
}

}  // namespace krv
