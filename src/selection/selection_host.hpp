#pragma once
// What the area overlay and window picking need from the main window (TKRV_SREC_Main). The
// main window implements this interface; every call comes on the UI thread.
//
//  Translate(text)              the current language's text for an English key.
//  MainWindowHandle()           the control panel's HWND (owner of the overlay; never picked).
//  RecordSelection(sel)         starts a recording of `sel` (it becomes the capture selection,
//                               SetScreenRECSettings, LaunchRecorder).
//  DoSnapshot(sel)              the area or window screenshot `sel` describes; it hides and
//                               closes the overlay and the red picker frame.
//  SetSelectWindowTimer(on)     enable/disable Timer_selectwindow (60 ms); its tick must call
//                               SelectionWin::Timer_selectwindowTimer.
//  SelectWindowTimerEnabled()   whether window picking runs.
#include <cstdint>
#include <string>

#include "base/capture_selection.hpp"

namespace krv {

class SelectionHost {
 public:
  virtual ~SelectionHost() = default;

  virtual std::string Translate(const std::string& english) = 0;
  virtual uintptr_t MainWindowHandle() = 0;
  virtual void RecordSelection(const TCaptureSelection& selection) = 0;
  virtual void DoSnapshot(const TCaptureSelection& selection) = 0;
  virtual void SetSelectWindowTimer(bool enabled) = 0;
  virtual bool SelectWindowTimerEnabled() = 0;
};

}  // namespace krv
