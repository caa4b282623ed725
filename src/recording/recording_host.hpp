#pragma once
// What the recording flow needs from the main window (TKRV_SREC_Main). The main window
// implements this interface and owns the recorder; every call comes on the UI thread.
//
//  Translate(text)               the current language's text for an English key.
//  DpiScale(n)                   ScaleToDpi: n pixels at 96 ppi scaled to the screen.
//  PumpMessages(ms)              WaitProcessingMessages: the wait that keeps windows alive.
//  (Named apart from those free functions so a main window that implements this interface
//  does not hide them from its own members.)
//  MPlayerAddonFolder()          GetMPlayerAddonFolder: encoder folder, no trailing backslash.
//  StopHotkeyText()              menu-shortcut text of "Settings\KeyRS", e.g. "Shift+F1".
//  MainWindowHandle()            the main window's HWND (the frame sends it a double click).
//  SetStartRecorderTimer(on)     enable/disable StartRecorderTimer (50 ms); its tick must call
//                                Recorder::StartRecorderTimerTimer (which disables it).
//  SaveFormPositionToRegistry() / LoadFormPositionFromRegistry()   as the main window does.
//  MainWindowBounds()            window rectangle in screen coordinates.
//  SetMainWindowBounds(r)        move and size the window (BusyState is 2 or 9 meanwhile).
//  MainWindowVisible()           false while it sits in the tray.
//  ShowMainWindow()              show it from the tray (restore, bring up).
//  HideMainWindow()              hide it (to the tray), without saving the position.
//  SetMainWindowBorder(sizeable) false: no border (recording panel beside a frame);
//                                true: the normal sizeable border back.
//  RepaintMainWindow()           repaint now.
//  ShowRecordingPanel(layout)    hide rec_button, screen_button, settings_button; show
//                                FlatPanel1 (Label3D1..3) and stop_button, placed by layout:
//                                InPlace: FlatPanel1 where rec_button is, stop_button where
//                                settings_button is; Compact: FlatPanel1 at (1, 1),
//                                stop_button at top 1, left FlatPanel1 width + 1.
//  RecordingPanelSizes()         FlatPanel1 width/height and stop_button width (pixels).
//  ShowControlPanel()            the three drop-down buttons back; FlatPanel1 and stop_button
//                                hidden.
//  SetRecordingLabel(label, t)   caption of Label3D1 (Time), Label3D2 (Size), Label3D3 (Fps).
//  SetPauseButton(paused)        pause_button's caption: "Resume" when paused, else "Pause".
//  SetFpsLabelAlert(alert)       Label3D3 font: red when alert, else the style's focused label
//                                text colour when a custom style is active, else black.
//  ShowBalloon(title, text, icon, seconds)   tray balloon.
//  ShowMessageBox(text)          plain message box, caption ProgramTitle.
//  ShowErrorDialog(title, text)  error task dialog with one OK button.
//  ShowVideoEditorModal()        the video editor for EditorStartFile, owned by the main
//                                window, on top without activation, own taskbar button, modal;
//                                freed when it closes. A no-op until the editor exists.
//  AreaOverlayVisible()          the area selection overlay is showing.
//  StartAreaSelection()          the overlay for a recording: "Select" shown, "Capture"
//                                hidden, OverlayDragActive cleared, shown modally. Its "Select"
//                                fills CaptureSelection and calls SetScreenRECSettings and
//                                LaunchRecorder.
//  StartWindowPicking()          HighlightedWindow = none and Timer_selectwindow enabled; the
//                                pick calls SetScreenRECSettings and LaunchRecorder.
//  ResetHighlightedWindow()      HighlightedWindow = none.
//  SetDisplayMenu(model)         rebuild "Select Default Display": hidden when !model.visible,
//                                else one radio item per entry (caption, checked, tag); a
//                                click calls ClickMenuDisplay(tag).
#include <cstdint>
#include <string>

#include "platform/geometry.hpp"
#include "selection/display.hpp"

namespace krv {

enum class RecordingPanelLayout { InPlace, Compact };
enum class RecordingLabel { Time, Size, Fps };
enum class NoticeIcon { Info, Warning, Error };

struct RecordingPanelSize {
  int32_t panelWidth = 0, panelHeight = 0, stopWidth = 0;
};

class RecordingHost {
 public:
  virtual ~RecordingHost() = default;

  virtual std::string Translate(const std::string& english) = 0;
  virtual int32_t DpiScale(int32_t n) = 0;
  virtual void PumpMessages(uint32_t ms) = 0;
  virtual std::string MPlayerAddonFolder() = 0;
  virtual std::string StopHotkeyText() = 0;

  virtual uintptr_t MainWindowHandle() = 0;
  virtual void SetStartRecorderTimer(bool enabled) = 0;
  virtual void SaveFormPositionToRegistry() = 0;
  virtual void LoadFormPositionFromRegistry() = 0;
  virtual Rect MainWindowBounds() = 0;
  virtual void SetMainWindowBounds(const Rect& bounds) = 0;
  virtual bool MainWindowVisible() = 0;
  virtual void ShowMainWindow() = 0;
  virtual void HideMainWindow() = 0;
  virtual void SetMainWindowBorder(bool sizeable) = 0;
  virtual void RepaintMainWindow() = 0;

  virtual void ShowRecordingPanel(RecordingPanelLayout layout) = 0;
  virtual RecordingPanelSize RecordingPanelSizes() = 0;
  virtual void ShowControlPanel() = 0;
  virtual void SetRecordingLabel(RecordingLabel label, const std::string& text) = 0;
  virtual void SetFpsLabelAlert(bool alert) = 0;
  // pause_button of the recording panel: "Resume" while paused, else "Pause".
  virtual void SetPauseButton(bool paused) = 0;

  virtual void ShowBalloon(const std::string& title, const std::string& text, NoticeIcon icon, int seconds) = 0;
  virtual void ShowMessageBox(const std::string& text) = 0;
  virtual void ShowErrorDialog(const std::string& title, const std::string& text) = 0;
  virtual void ShowVideoEditorModal() = 0;

  virtual bool AreaOverlayVisible() = 0;
  virtual void StartAreaSelection() = 0;
  virtual void StartWindowPicking() = 0;
  virtual void ResetHighlightedWindow() = 0;
  virtual void SetDisplayMenu(const DisplayMenuModel& model) = 0;
};

}  // namespace krv
