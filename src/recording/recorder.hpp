#pragma once
// The recording flow from a record command to the saved file: capture selection, screen
// source configuration, recording panel and frame with countdown, the encoder's start,
// progress and end, and the display menu. Runs on the UI thread; everything platform-bound
// goes through RecordingHost (the main window) and RecordingServices.
#include <cstdint>
#include <string>

#include "base/app_state.hpp"
#include "recording/progress.hpp"
#include "recording/recording_host.hpp"
#include "recording/recording_services.hpp"
#include "selection/display.hpp"

namespace krv {

// Where the compact recording panel goes beside an area or window frame: below it, moved
// above it when it would reach the bottom of the frame's display, right edges aligned when
// the frame is narrower than the panel.
Rect PlaceRecordingPanel(const Rect& mainWindow, const Rect& frame, const Rect& frameDisplay, int32_t scaled1,
                         int32_t scaled10);

class Recorder {
 public:
  Recorder(AppState& state, RecordingHost& host, RecordingServices& services);

  // Record commands.
  void Fullscreen1Click();
  void SelectedArea1Click();
  void SelectedWindow1Click();

  void SetScreenRECSettings(TCaptureSelection& selection);
  void RESETScreenRECSettings();
  void LaunchRecorder();

  // Timers and the recording frame (StartRecorderTimer belongs to the main window).
  void OnTimer(RecordingTimer timer);
  void StartRecorderTimerTimer();
  void FrameFormShow();
  void Banner_timerTimer();
  void clickFIXTimer();

  // Encoder supervision.
  void JvCreateProcess1Read(const std::string& s, bool startsOnNewLine);
  void JvCreateProcess1Terminate(uint32_t exitCode);
  void stop_buttonClick();

  // Display selection.
  void UpdateDisplayMenu();
  void ClickMenuDisplay(int32_t tag);

  void SetNumberFormat(NumberFormat format) { numberFormat_ = std::move(format); }

  bool AwaitingFirstProgress() const { return awaitingFirstProgress_; }
  int32_t DroppedFrames() const { return droppedFrames_; }
  const std::string& PendingErrorText() const { return pendingErrorText_; }
  int32_t CountdownRemaining() const { return countdownRemaining_; }

 private:
  std::string T(const std::string& english) { return host_.Translate(english); }
  bool RunnerBusy() const;
  int32_t EffectiveDisplayIndex(const std::vector<DisplayInfo>& displays) const;
  void ResetPanelLabels();
  std::string CountdownText();
  std::string NotInstalledText();

  AppState& state_;
  RecordingHost& host_;
  RecordingServices& svc_;
  const std::string encoderFileName_;
  NumberFormat numberFormat_;
  DisplayMenuModel displayMenu_;

  bool awaitingFirstProgress_ = false;
  int32_t droppedFrames_ = 0;
  std::string pendingErrorText_;
  int32_t countdownRemaining_ = 5;
};

}  // namespace krv
