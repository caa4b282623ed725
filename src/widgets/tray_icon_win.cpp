#include "widgets/tray_icon_win.hpp"

#include <shellapi.h>

#include <cwchar>

#include "platform/text_win.hpp"

namespace krv {
namespace {
constexpr UINT kIconId = 1;
}

TrayIcon::TrayIcon(HWND owner, UINT callbackMessage, HICON icon)
    : owner_(owner), callback_(callbackMessage), icon_(icon), taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {}

TrayIcon::~TrayIcon() { Remove(); }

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
    d.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &d);
  }
  return added_;
}

void TrayIcon::Remove() {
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
  balloonShown_ = true;
  // The shell's own time-out is not honoured everywhere; hide it ourselves.
  SetTimer(owner_, kBalloonTimerId, static_cast<UINT>(seconds) * 1000, nullptr);
  return true;
}

void TrayIcon::HideBalloon() {
  KillTimer(owner_, kBalloonTimerId);
  if (!balloonShown_) return;
  balloonShown_ = false;
  if (!added_) return;
  NOTIFYICONDATAW d = Data(NIF_INFO);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

bool TrayIcon::OnTimer(UINT_PTR id, TrayEvent* event) {
  if (id != kBalloonTimerId) return false;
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
  SetForegroundWindow(owner_);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, pt.x, pt.y, 0, owner_, nullptr);
  PostMessageW(owner_, WM_NULL, 0, 0);
}

}  // namespace krv
