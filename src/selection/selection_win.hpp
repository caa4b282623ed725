#pragma once
// The capture-target tools as the main window uses them: the area overlay (with its
// magnifier) and window picking with its red frame. Created once after the main window.
//
// The main window forwards:
//   RecordingHost::AreaOverlayVisible / StartAreaSelection   -> AreaOverlayVisible, StartAreaSelection
//   RecordingHost::StartWindowPicking / ResetHighlightedWindow -> StartWindowPicking, ResetHighlightedWindow
//   Timer_selectwindow tick                                  -> Timer_selectwindowTimer
//   rec_buttonClick while picking                            -> CancelWindowPicking
// and the screenshot side uses ShowAreaOverlayForScreenshot, StartWindowPickingForScreenshot,
// CloseAreaOverlay and HidePickerFrame.
#include <windows.h>

#include <memory>

#include "base/app_state.hpp"
#include "selection/area_select_form_win.hpp"
#include "selection/drag_rectangle_form_win.hpp"
#include "selection/selection_host.hpp"

namespace krv {

class SelectionWin {
 public:
  SelectionWin(AppState& state, SelectionHost& host);
  ~SelectionWin();
  bool Create();

  // Area overlay.
  bool AreaOverlayVisible() const;
  void StartAreaSelection();            // for a recording (BusyState 4 set by the caller)
  void ShowAreaOverlayForScreenshot();  // BusyState 5 while shown, 0 afterwards
  void CloseAreaOverlay();
  TFormAreaSelect& FormAreaSelect() { return *overlay_; }

  // Window picking.
  void StartWindowPicking();  // for a recording: capture fields and BusyState 6 set by the caller
  void StartWindowPickingForScreenshot();
  void Timer_selectwindowTimer();
  void ShowHwndAndClassName(POINT CrPos);
  void JvLabel1Click();
  void CancelWindowPicking();
  void HidePickerFrame();
  void ResetHighlightedWindow() { HighlightedWindow = nullptr; }
  HWND Highlighted() const { return HighlightedWindow; }
  TDragRectangleForm& DragRectangleForm() { return *frame_; }

 private:
  void Highlight(HWND T);

  AppState& state_;
  SelectionHost& host_;
  std::unique_ptr<TFormAreaSelect> overlay_;
  std::unique_ptr<TDragRectangleForm> frame_;
  HWND FCacheWnd = nullptr;
  HWND HighlightedWindow = nullptr;
  // What BusyState returns to when picking ends: a picking screenshot taken from the tray
  // during a recording or cut must leave that state in place.
  uint8_t busyAfterPicking_ = 0;
};

}  // namespace krv
