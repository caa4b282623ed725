#pragma once
// Notification-area icon with hint, balloons and a callback message to its owner window.
#include <windows.h>

#include <string>

namespace krv {

enum class TrayEvent { None, Click, DoubleClick, RightClick, BalloonClick, BalloonHide };
enum class BalloonIcon { None, Info, Warning, Error };

// `base` at `size` pixels with a pause mark in its lower right corner, for the notification area
// while a recording is paused; the caller destroys it.
HICON MakePausedIcon(HICON base, int size);

class TrayIcon {
 public:
  // `callbackMessage` arrives at `owner`; pass its wParam/lParam to Translate().
  TrayIcon(HWND owner, UINT callbackMessage, HICON icon);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon();

  bool Add();
  void Remove();
  void SetHint(const std::string& hint);
  // Shows another icon (the caller keeps it alive while shown).
  void SetIcon(HICON icon);
  // Shows a balloon; it is hidden after `seconds` (BalloonHide is then reported).
  bool ShowBalloon(const std::string& title, const std::string& text, BalloonIcon icon, int seconds);
  void HideBalloon();

  TrayEvent Translate(WPARAM wp, LPARAM lp);
  // The owner calls this from WM_TIMER; true when the timer was the balloon's.
  bool OnTimer(UINT_PTR id, TrayEvent* event);
  // Explorer restarted: put the icon back.
  UINT TaskbarCreatedMessage() const { return taskbarCreated_; }

  // Opens `menu` at the cursor with the owner in front, as the shell expects.
  void PopupMenu(HMENU menu, UINT defaultId);

  static constexpr UINT_PTR kBalloonTimerId = 0x7B01;

 private:
  NOTIFYICONDATAW Data(UINT flags) const;
  HWND owner_;
  UINT callback_;
  HICON icon_;
  std::wstring hint_;
  bool added_ = false;
  bool balloonShown_ = false;
  UINT taskbarCreated_;
};

}  // namespace krv
