#pragma once
// The recording flow from a record command to the saved file: capture selection, screen
// source configuration, recording panel and frame with countdown, the encoder's start,
// progress and end, and the display menu. Runs on the UI thread; everything platform-bound
// goes through RecordingHost (the main window) and RecordingServices.
#include <cstdint>
#include <string>

#include "base/app_state.hpp"
#include "recording/encoder_command.hpp"
#include "recording/parts.hpp"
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

  // Starts a recording of `selection` (a full display, or what the overlay or a pick chose):
  // it becomes the capture selection, the screen source is configured and the recorder launched.
  void RecordSelection(const TCaptureSelection& selection);

  void SetScreenRECSettings(TCaptureSelection& selection);
  // The screen source's configuration and the desktop source's microphone mix, both neutral.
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
  // Pause or resume the running recording (the pause button, the tray item, the pause key).
  // Each pause finishes the encoder's part; each resume starts the next; Stop joins them.
  void PauseResume();
  bool CanPauseOrResume() const;
  bool PauseWanted() const { return wantPaused_; }
  // Seconds recorded so far (what the parts hold and what the running part reached).
  double RecordedSeconds() const;
  // At start: parts that a recording interrupted in an earlier run left (the program ended
  // during a pause or a join) are joined into its file, one recording at a time, and announced.
  void JoinLeftOverParts();
  // StopGuard tick: the encoder was asked to stop and has not ended; it is ended by force.
  void StopGuardTimer();

  // Program exit: asks the encoder to stop and waits, keeping the windows alive, until it has
  // finished the file (it runs at idle priority); only an encoder still running after
  // kExitWaitSteps waits is ended by force. The screen source's configuration is neutral after.
  void StopForExit();
  // Windows ends the session: the recording's running part is finished, but no join starts
  // (Windows may end the process at any moment); the parts and their list stay for the next start.
  void StopForSessionEnd();
  bool Exiting() const { return exiting_; }

  // At start: a configuration that a program left behind when it died during a recording is
  // reset, with an error line in the log.
  void ResetLeftOverConfiguration();

  // How long Stop waits for the encoder to finish before ending it.
  void SetStopTimeout(uint32_t ms) { stopTimeoutMs_ = ms; }
  static constexpr uint32_t kDefaultStopTimeoutMs = 15000;
  static constexpr int kExitWaitSteps = 150;  // waits of 100 ms
  // How long the stop guard waits for the end event of an encoder that has exited.
  static constexpr uint32_t kEndEventWaitMs = 1000;
  static constexpr int kEndEventWaits = 5;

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
  // The size label's value: the user's number format, the language's units.
  std::string SizeText(int64_t kilobytes);
  bool Refused(Command command);
  int32_t EffectiveDisplayIndex(const std::vector<DisplayInfo>& displays) const;
  void ResetPanelLabels();
  // Arms the desktop source's microphone mix for the encoder about to start `in`.
  void ArmMicMix(const RecorderCommandInputs& in);
  std::string CountdownText();
  std::string NotInstalledText();
  // The runner's end event of encoder run `run`; each run ends once, however it ended.
  void EncoderEnded(uint64_t run, uint32_t exitCode);
  // Marks the current run as ended before its end is handled without the runner's event.
  void MarkRunEnded() { endedRun_ = currentRun_; }
  void EndWithoutEncoder(uint32_t exitCode);
  bool StartPart(const std::string& outputFile);
  void ShowPaused(bool paused);
  void BeginPause();
  void KeepCurrentPart();
  void WritePartList(const std::vector<RecordedPart>& parts);
  // Where a finished part's shorter stream ends; nullopt when its file can't tell.
  std::optional<double> PartEnd(const std::string& path);
  // The joined file's index reads back with its streams ending at the recorded time.
  // Without `withSound`, sound is expected when the file has any (left-over parts).
  bool JoinedFileWhole(const std::string& joined, std::optional<bool> withSound, double seconds);
  // The length of the parts as the join will hold them; nullopt when one has no known end.
  static std::optional<double> TotalOfParts(const std::vector<RecordedPart>& parts);
  void PartEnded();
  void StartNextPart();
  void FinalPartEnded(uint32_t exitCode);
  void FinishParts(uint32_t exitCode);
  void JoinEnded(uint32_t exitCode);
  // The panel's time label while parts are joined: how much of the recording is joined.
  void ShowJoinProgress();
  void LeftOverJoinEnded(uint32_t exitCode);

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

  ActivityScope recording_;  // from the launch until the end handler has restored the panel
  // Parts of a paused recording.
  RecorderCommandInputs inputs_;  // the command every part is made with
  bool encoderStarted_ = false;   // the countdown is over: the first part was started
  PartState partState_ = PartState::Starting;
  bool wantPaused_ = false;       // what the user asked for last
  bool stopWanted_ = false;       // Stop came while a part was being finished or between parts
  std::string currentPart_;       // the file the running part writes
  // The recording's own file, held here: the main window clears its copy when the program
  // closes, and a paused recording must still be joined into this name then.
  std::string finalPath_;
  std::vector<RecordedPart> parts_;  // finished parts, in order
  double recordedBefore_ = 0;     // seconds the finished parts hold
  double partSeconds_ = 0;        // the running part's last "time="
  JoinReport join_;
  uint64_t joinOutputs_ = 0;  // lines the join wrote: Exit waits while they come
  // A left-over join of an earlier run.
  ActivityScope leftOver_;
  std::string leftOverList_, leftOverFinal_;
  std::vector<RecordedPart> leftOverParts_;
  std::vector<std::string> failedLists_;  // not tried again in this run
  uint64_t launches_ = 0;
  int endWaits_ = 0;         // stop guard ticks spent waiting for a queued end event
  uint64_t currentRun_ = 0;  // encoder runs started so far
  uint64_t endedRun_ = 0;    // the last run whose end was handled
  bool inEndHandler_ = false;
  bool stopRequested_ = false;  // "q" went out for the current run
  bool terminated_ = false;     // the stop guard had to end the encoder
  bool forcedEnd_ = false;      // the current run was ended by force
  bool encoderDied_ = false;    // a recording part ended without being asked to
  bool diskFull_ = false;       // the encoder said the disk is full
  bool exiting_ = false;
  bool sessionEnding_ = false;
  bool fontNoticeShown_ = false;  // a missing watermark font is told once per program run
  uint32_t stopTimeoutMs_ = kDefaultStopTimeoutMs;
};

}  // namespace krv
