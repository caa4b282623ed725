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
  void StartAreaSelection();            // for a recording (BusyState 4 while shown)
  void ShowAreaOverlayForScreenshot();  // BusyState 5 while shown
  void CloseAreaOverlay();
  TFormAreaSelect& FormAreaSelect() { return *overlay_; }

  // Window picking.
  void StartWindowPicking();  // for a recording (BusyState 6 while picking)
  void StartWindowPickingForScreenshot();  // BusyState 7 while picking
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
  void BeginPicking(bool forRecording);

  AppState& state_;
  SelectionHost& host_;
  std::unique_ptr<TFormAreaSelect> overlay_;
  std::unique_ptr<TDragRectangleForm> frame_;
  HWND FCacheWnd = nullptr;
  HWND HighlightedWindow = nullptr;
  // Picking runs from its start until the pick or its cancel.
  ActivityScope picking_;
  bool pickForRecording_ = true;
};

}  // namespace krv
