/*
 * Gives the recorder a window it can move, show and hide, while requests without a visible effect
 * end up in flags and lists for the test to compare. Create has to come first, since the start
 * timer is made with the window and SetStartRecorderTimer uses it unchecked. Attach then names the
 * recorder that the timer's ticks are passed to; ticks before that are dropped. Dialogs and the
 * editor are merely noted, so no test stops at a modal window.
 */
#pragma once
// A small stand-in for the main window: implements RecordingHost on a real window with the
// StartRecorderTimer, and records what the recording flow asked of it.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "recording/recorder_win.hpp"
#include "selection/display_menu_win.hpp"
#include "widgets/form_win.hpp"

namespace krv::wintest {

class TestMainWindow : public Form, public RecordingHost {
 public:
  bool Create() {
    return CreateForm(L"TKrvTestMain", L"Test main", WS_POPUP | WS_CAPTION | WS_THICKFRAME, WS_EX_TOPMOST, 400, 300, 438, 95, nullptr);
  }
  // Kept as a plain pointer; the test owns the recorder.
  void Attach(RecorderWin* recorder) { recorder_ = recorder; }

  std::string Translate(const std::string& english) override { return english; }
  int32_t DpiScale(int32_t n) override { return Scale(n); }
  // Runs at least once, so even 0 ms sleeps 100 ms and empties the queue. The signed difference
  // survives a wrap of the tick count: with end = 5 and the count at 0xFFFFFFF0 it is 21, still
  // positive. Dispatching here can call back into the recorder.
  void PumpMessages(uint32_t ms) override {
    const DWORD end = GetTickCount() + ms;
    do {
      Sleep(100);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    } while (static_cast<int32_t>(end - GetTickCount()) > 0);
  }
  std::string MPlayerAddonFolder() override { return addon; }
  std::string StopHotkeyText() override { return "Shift+F1"; }
  uintptr_t MainWindowHandle() override { return reinterpret_cast<uintptr_t>(hwnd_); }
  void SetStartRecorderTimer(bool enabled) override { StartRecorderTimer->SetEnabled(enabled); }
  void SaveFormPositionToRegistry() override { calls.push_back("SavePosition"); }
  void LoadFormPositionFromRegistry() override { calls.push_back("LoadPosition"); }
  Rect MainWindowBounds() override {
    RECT r;
    GetWindowRect(hwnd_, &r);
    return {r.left, r.top, r.right, r.bottom};
  }
  void SetMainWindowBounds(const Rect& r) override {
    // Moves the window without raising or activating it, so the focus stays where it was.
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  bool MainWindowVisible() override { return IsWindowVisible(hwnd_); }
  void ShowMainWindow() override { ShowWindow(hwnd_, SW_SHOWNA); }
  void HideMainWindow() override { ShowWindow(hwnd_, SW_HIDE); }
  void SetMainWindowBorder(bool sizeable) override { calls.push_back(sizeable ? "Border" : "NoBorder"); }
  void RepaintMainWindow() override { UpdateWindow(hwnd_); }
  void ShowRecordingPanel(RecordingPanelLayout) override { recordingPanel = true; }
  // Fixed sizes make the expected panel position a matter of arithmetic: 2 + 300 + 90 gives the
  // width of 392 that the area test checks.
  RecordingPanelSize RecordingPanelSizes() override { return {300, 40, 90}; }
  void ShowControlPanel() override { recordingPanel = false; }
  void SetRecordingLabel(RecordingLabel label, const std::string& text) override { labels[label] = text; }
  void SetFpsLabelAlert(bool alert) override { fpsAlert = alert; }
  void SetPauseButton(bool paused) override { pauseShown = paused; }
  void ShowBalloon(const std::string&, const std::string& text, NoticeIcon, int) override { balloons.push_back(text); }
  void ShowMessageBox(const std::string& text) override { messageBoxes.push_back(text); }
  void ShowErrorDialog(const std::string& title, const std::string& text) override {
    // Title and text share one string, so a test can compare both at once.
    errorDialogs.push_back(title + "|" + text);
  }
  void ShowVideoEditorModal() override { calls.push_back("Editor"); }
  bool AreaOverlayVisible() override { return false; }
  // These requests have no effect here, as the tests set the selection directly.
  void StartAreaSelection() override {}
  void StartWindowPicking() override {}
  void ResetHighlightedWindow() override {}
  void SetDisplayMenu(const DisplayMenuModel& model) override { displayMenu = model; }

  std::string addon;
  std::vector<std::string> calls, balloons, messageBoxes, errorDialogs;
  std::map<RecordingLabel, std::string> labels;
  bool recordingPanel = false, fpsAlert = false, pauseShown = false;
  DisplayMenuModel displayMenu;
  FormTimer* StartRecorderTimer = nullptr;

 protected:
  void OnCreate() override {
    // The address is kept so that tests can ask whether the timer runs.
    StartRecorderTimer = &AddTimer("StartRecorderTimer", 50, [this] {
      if (recorder_) recorder_->StartRecorderTimerTimer();
    });
  }
  bool HandleMessage(UINT msg, WPARAM, LPARAM, LRESULT*) override {
    // Counted and then passed on: false leaves the message to the default handling.
    if (msg == WM_LBUTTONDBLCLK) ++doubleClicks;
    return false;
  }

 public:
  int doubleClicks = 0;

 private:
  RecorderWin* recorder_ = nullptr;
};

}  // namespace krv::wintest
