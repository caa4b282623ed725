#pragma once
// The recording engine as the main window uses it: the portable Recorder wired to the
// Windows services (recording frame, process runner, silence keeper, click hook, devices).
//
// The main window owns one RecorderWin (create it after the main window exists, on the UI
// thread) and forwards to it:
//   record menu / tray "Recording" / hotkeys   -> Fullscreen1Click, SelectedArea1Click,
//                                                SelectedWindow1Click
//   stop_button click, stop hotkey, exit       -> stop_buttonClick
//   StartRecorderTimer tick                    -> StartRecorderTimerTimer
//   FormCreate (after LoadSettings), FormShow  -> UpdateDisplayMenu
//   WM_COMMAND ID_DISPLAY_FIRST + i            -> ClickMenuDisplay(i)
//   area overlay "Select", window pick         -> SetScreenRECSettings(CaptureSelection), LaunchRecorder
// Runner output and the frame's timers arrive through windows of their own; nothing else
// needs forwarding.
#include <memory>

#include "base/app_state.hpp"
#include "recording/frame_select_form_win.hpp"
#include "recording/recorder.hpp"
#include "recording/recording_host.hpp"

namespace krv {

class RecorderWin : private RecordingServices {
 public:
  RecorderWin(AppState& state, RecordingHost& host);
  ~RecorderWin() override;
  // The recording frame window, made once at start; false when it could not be made.
  bool CreateFrame();

  Recorder& Core() { return core_; }
  TFrameSelectForm& FrameSelectForm() { return frame_; }
  // The one process runner, shared with the cut job; created on first use.
  ProcessRunner* Process() { return CreateRunner(); }
  ProcessRunner* ExistingProcess() { return runner_.get(); }

  void Fullscreen1Click() { core_.Fullscreen1Click(); }
  void SelectedArea1Click() { core_.SelectedArea1Click(); }
  void SelectedWindow1Click() { core_.SelectedWindow1Click(); }
  void SetScreenRECSettings(TCaptureSelection& selection) { core_.SetScreenRECSettings(selection); }
  void RESETScreenRECSettings() { core_.RESETScreenRECSettings(); }
  void LaunchRecorder() { core_.LaunchRecorder(); }
  void StartRecorderTimerTimer() { core_.StartRecorderTimerTimer(); }
  void stop_buttonClick() { core_.stop_buttonClick(); }
  void StopForExit() { core_.StopForExit(); }
  void StopForSessionEnd() { core_.StopForSessionEnd(); }
  void ResetLeftOverConfiguration() { core_.ResetLeftOverConfiguration(); }
  void JvCreateProcess1Read(const std::string& s, bool startsOnNewLine) { core_.JvCreateProcess1Read(s, startsOnNewLine); }
  void JvCreateProcess1Terminate(uint32_t exitCode) { core_.JvCreateProcess1Terminate(exitCode); }
  void UpdateDisplayMenu() { core_.UpdateDisplayMenu(); }
  void ClickMenuDisplay(int32_t tag) { core_.ClickMenuDisplay(tag); }

 private:
  // RecordingServices
  void Log(const std::string& line) override;
  uint32_t ProcessId() override;
  uint32_t ProcessStartStamp() override;
  LocalDateTime Now() override;
  bool FileExists(const std::string& path) override;
  bool ForceDirectories(const std::string& path) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;
  bool WriteTextFile(const std::string& path, const std::string& text) override;
  std::optional<std::string> ReadTextFile(const std::string& path) override;
  std::optional<std::string> ReadFileRange(const std::string& path, uint64_t offset, size_t size) override;
  std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix) override;
  bool AudioDeviceExists(const std::string& id) override;
  std::vector<DisplayInfo> Displays() override;
  void StartTimer(RecordingTimer timer, uint32_t ms) override;
  void StopTimer(RecordingTimer timer) override;
  RecordingFrameView& Frame() override { return frame_; }
  void SendDoubleClick(uintptr_t window) override;
  ProcessRunner* CreateRunner() override;
  ProcessRunner* Runner() override { return runner_.get(); }
  void StartSilenceKeeper() override;
  void RequestSilenceStop() override;
  bool InstallClickHook(int soundNumber) override;
  void RemoveClickHook() override;

  FormTimer& Timer(RecordingTimer timer);

  TFrameSelectForm frame_;
  std::unique_ptr<ProcessRunner> runner_;
  Recorder core_;
};

// Decimal and thousands separators of the user's locale.
NumberFormat UserNumberFormat();

// LoadSettings' font lookup on this machine: the full path of the family's font file or of
// one that stands in (logged), empty when the system has no font file at all.
std::string WatermarkFontFile(Registry& reg, const std::string& family);

}  // namespace krv
