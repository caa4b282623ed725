#pragma once
// What the area overlay and window picking need from the main window (TKRV_SREC_Main). The
// main window implements this interface; every call comes on the UI thread.
//
//  Translate(text)              the current language's text for an English key.
//  MainWindowHandle()           the control panel's HWND (owner of the overlay; never picked).
//  RecordCaptureSelection()     SetScreenRECSettings(CaptureSelection), then LaunchRecorder.
//  DoSnapshot()                 the area or window screenshot CaptureSelection describes; it
//                               hides and closes the overlay and the red picker frame.
//  SetSelectWindowTimer(on)     enable/disable Timer_selectwindow (60 ms); its tick must call
//                               SelectionWin::Timer_selectwindowTimer.
//  SelectWindowTimerEnabled()   whether window picking runs.
#include <cstdint>
#include <string>

namespace krv {

class SelectionHost {
 public:
  virtual ~SelectionHost() = default;

  virtual std::string Translate(const std::string& english) = 0;
  virtual uintptr_t MainWindowHandle() = 0;
  virtual void RecordCaptureSelection() = 0;
  virtual void DoSnapshot() = 0;
  virtual void SetSelectWindowTimer(bool enabled) = 0;
  virtual bool SelectWindowTimerEnabled() = 0;
};

}  // namespace krv
