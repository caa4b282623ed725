#pragma once
// What the screenshot commands need from the main window (TKRV_SREC_Main), which implements
// this interface; every call comes on the UI thread.
//
//  Translate(text)                   the current language's text for an English key.
//  PumpMessages(ms)                  WaitProcessingMessages: a wait that keeps windows alive.
//  SaveFormPositionToRegistry()      as the main window does.
//  ShowMainWindow() / HideMainWindow()   out of / into the tray (no position saved).
//  MainWindowVisible()               false while it sits in the tray.
//  ShowSnapshotBalloon(title, text, error, seconds)   tray balloon, information or error icon.
//  SetFullscreenSnapTimer(on)        enable/disable fullscreen_snap_timer (200 ms); its tick
//                                    calls Screenshots::fullscreen_snap_timerTimer.
//  ShowAreaOverlayForSnapshot()      the area overlay in screenshot mode: "Select" hidden,
//                                    "Capture" shown, OverlayDragActive cleared, shown
//                                    modally; returns when it closes. Its "Capture" calls
//                                    DoSnapshot with the chosen area (stArea).
//  StartWindowPickingForSnapshot()   HighlightedWindow = none and Timer_selectwindow enabled;
//                                    the pick calls DoSnapshot with the window (stWindow).
//  CloseAreaOverlay()                hide and close the area overlay.
//  HidePickerFrame()                 hide the red window-picking frame.
//  ResetHighlightedWindow()          HighlightedWindow = none.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "recording/encoder_command.hpp"
#include "screenshot/image_codec.hpp"
#include "selection/display.hpp"

namespace krv {

class ScreenshotHost {
 public:
  virtual ~ScreenshotHost() = default;

  virtual std::string Translate(const std::string& english) = 0;
  virtual void PumpMessages(uint32_t ms) = 0;
  virtual void SaveFormPositionToRegistry() = 0;
  virtual void ShowMainWindow() = 0;
  virtual void HideMainWindow() = 0;
  virtual bool MainWindowVisible() = 0;
  virtual void ShowSnapshotBalloon(const std::string& title, const std::string& text, bool error, int seconds) = 0;
  virtual void SetFullscreenSnapTimer(bool enabled) = 0;

  virtual void ShowAreaOverlayForSnapshot() = 0;
  virtual void StartWindowPickingForSnapshot() = 0;
  virtual void CloseAreaOverlay() = 0;
  virtual void HidePickerFrame() = 0;
  virtual void ResetHighlightedWindow() = 0;
};

// Platform services of the screenshot flow besides the main window. The Windows
// implementation lives in screenshot_win; tests use fakes.
class ScreenshotServices {
 public:
  virtual ~ScreenshotServices() = default;

  virtual void Log(const std::string& line) = 0;
  virtual LocalDateTime Now() = 0;
  // Creates every missing level; false when the folder is not there afterwards.
  virtual bool ForceDirectories(const std::string& path) = 0;
  virtual std::vector<DisplayInfo> Displays() = 0;
  // One all-zero mouse input event, then the window asked to come to the foreground.
  virtual void BringToFront(uintptr_t window) = 0;
  // The window's outer rectangle in screen coordinates; false when it is gone.
  virtual bool WindowRect(uintptr_t window, Rect* rect) = 0;
  // The screen pixels of `rect`, the cursor drawn in when asked and showing. On failure
  // returns false with the reason.
  virtual bool CopyScreen(const Rect& rect, bool drawCursor, Image* image, std::string* error) = 0;
  // Writes `data` under a temporary name in the same folder, then renames it over `path`.
  // On failure nothing is left behind and the reason is returned.
  virtual bool WriteFileReplacing(const std::string& path, const std::string& data, std::string* error) = 0;
  // A file or folder has the name already (or it cannot be told that none has).
  virtual bool PathTaken(const std::string& path) = 0;
};

}  // namespace krv
