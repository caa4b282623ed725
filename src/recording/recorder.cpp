#include "recording/recorder.hpp"

#include <algorithm>
#include <cstdio>

#include "base/free_name.hpp"
#include "recording/encoder_command.hpp"
#include "recording/mic_mix_settings.hpp"
#include "recording/mp4_ends.hpp"
#include "recording/parts.hpp"
#include "recording/screen_rec_settings.hpp"
#include "platform/strings.hpp"

namespace krv {

Rect PlaceRecordingPanel(const Rect& main, const Rect& frame, const Rect& display, int32_t s1, int32_t s10) {
  Rect r = main;
  const int32_t w = main.Width(), h = main.Height();
  if (r.bottom >= display.bottom - s10 && h < frame.top) {
    r.top = frame.top - h - s1;
    r.bottom = r.top + h;
  }
  if (r.right >= frame.right - s10) {
    r.left = frame.right - w - s1;
    r.right = r.left + w;
  }
  return r;
}

Recorder::Recorder(AppState& state, RecordingHost& host, RecordingServices& services)
    : state_(state), host_(host), svc_(services), encoderFileName_(EncoderFileName()) {}

bool Recorder::Refused(Command command) {
  // What runs now decides (one runner serves recordings and cuts); the exit refuses everything.
  if (exiting_ || !state_.Activities.Allows(command)) return true;
  if (!svc_.Frame().Exists()) {
    svc_.Log("Err - Recording is not available: the recording frame could not be created.");
    return true;
  }
  return false;
}

int32_t Recorder::EffectiveDisplayIndex(const std::vector<DisplayInfo>& displays) const {
  const int32_t i = state_.SelectedDisplay;
  return i >= 0 && static_cast<size_t>(i) < displays.size() ? i : 0;
}

void Recorder::Fullscreen1Click() {
  if (Refused(Command::RecordFullscreen)) return;
  const auto displays = svc_.Displays();
  const DisplayInfo* d = DisplayForIndex(displays, state_.SelectedDisplay);
  if (!d) return;
  TCaptureSelection sel;
  sel.capture_mode = cmVideo;
  sel.selection_type = stFullscreen;
  sel.selection_handle = 0;
  sel.position_top = d->Top();
  sel.position_left = d->Left();
  sel.width = d->Width();
  sel.height = d->Height();
  host_.ResetHighlightedWindow();
  RecordSelection(sel);
}

void Recorder::SelectedArea1Click() {
  if (Refused(Command::RecordArea) || host_.AreaOverlayVisible()) return;
  // The overlay runs as an activity of its own until it closes.
  host_.StartAreaSelection();
}

void Recorder::SelectedWindow1Click() {
  if (Refused(Command::RecordWindow)) return;
  host_.StartWindowPicking();
}

void Recorder::RecordSelection(const TCaptureSelection& selection) {
  // One recording at a time, whoever asks: its selection, file and panel are its own.
  if (exiting_ || state_.Activities.IsRunning(Activity::Recording)) {
    svc_.Log("Inf - A recording runs already; the new selection is not recorded.");
    return;
  }
  // The capture selection belongs to the recording from here on.
  state_.CaptureSelection = selection;
  state_.CaptureSelection.capture_mode = cmVideo;
  SetScreenRECSettings(state_.CaptureSelection);
  LaunchRecorder();
}

void Recorder::SetScreenRECSettings(TCaptureSelection& selection) {
  if (state_.Reg) krv::SetScreenRECSettings(*state_.Reg, selection, state_.Settings, svc_.ProcessId(),
                                                  svc_.ProcessStartStamp());
}

void Recorder::RESETScreenRECSettings() {
  if (!state_.Reg) return;
  krv::RESETScreenRECSettings(*state_.Reg);
  RESETMicMixSettings(*state_.Reg);
}

void Recorder::ArmMicMix(const RecorderCommandInputs& in) {
  if (!state_.Reg) return;
  // Only our desktop source mixes; any other device records as it is.
  if (in.recAudio && in.audioDeviceId == kDesktopAudioSource)
    SetMicMixSettings(*state_.Reg, state_.Settings);
  else
    RESETMicMixSettings(*state_.Reg);
}

void Recorder::ResetLeftOverConfiguration() {
  if (!state_.Reg || (IsNeutralScreenRECSettings(*state_.Reg) && IsNeutralMicMixSettings(*state_.Reg))) return;
  svc_.Log("Err - The screen source configuration of an earlier run was left behind (the program ended during a "
           "recording); reset.");
  RESETScreenRECSettings();
}

void Recorder::ResetPanelLabels() {
  host_.SetRecordingLabel(RecordingLabel::Time, state_.Words.Rec + " 00:00:00");
  // In the user's number format from the start, as every later value.
  host_.SetRecordingLabel(RecordingLabel::Size, state_.Words.Size + " " + SizeText(0));
  host_.SetRecordingLabel(RecordingLabel::Fps, state_.Words.Fps + " 0");
}

std::string Recorder::SizeText(int64_t kb) { return SizeLabelValue(kb, numberFormat_, T("MB"), T("GB")); }

std::string Recorder::CountdownText() {
  return "  " + T("Screen Recording is starting in") + " ...  " + "\r\r" + std::to_string(countdownRemaining_);
}

std::string Recorder::NotInstalledText() {
  return T("The software is not correctly installed.") + "\r\n" +
         T("Please uninstall the software, restart your PC and install the latest version.");
}

void Recorder::LaunchRecorder() {
  auto& sel = state_.CaptureSelection;
  const auto& s = state_.Settings;
  auto& frame = svc_.Frame();
  recording_ = state_.Activities.Enter(Activity::Recording);
  const uint64_t launch = ++launches_;
  sel.fps = static_cast<uint8_t>(s.FrameRate);

  if (sel.selection_type == stFullscreen) {
    svc_.Log("Inf - Launch Recorder Fullscreen.");
    ResetPanelLabels();
    host_.ShowRecordingPanel(RecordingPanelLayout::InPlace);
    if (s.RecVideoShowCountdown) {
      frame.SetBounds(Rect::FromBounds(sel.position_left, sel.position_top, sel.width, sel.height));
      frame.ShowNoActivate();
      countdownRemaining_ = 6;
      frame.SetBanner(true, T("Stop screen recording by pressing") + "  " + host_.StopHotkeyText());
      frame.SetOutlineVisible(false);
      FrameFormShow();
    } else {
      host_.SetStartRecorderTimer(true);
    }
    return;
  }

  svc_.Log("Inf - Launch Recorder Area/Window.");
  host_.SaveFormPositionToRegistry();
  host_.SetMainWindowBorder(false);
  frame.SetBounds(Rect::FromBounds(sel.position_left - 2, sel.position_top - 2, sel.width + 4, sel.height + 4));
  frame.ShowNoActivate();
  countdownRemaining_ = s.RecVideoShowCountdown ? 6 : 1;
  frame.SetBanner(false, "");
  frame.SetOutlineVisible(true);
  FrameFormShow();

  ResetPanelLabels();
  host_.ShowRecordingPanel(RecordingPanelLayout::Compact);
  if (!host_.MainWindowVisible()) host_.ShowMainWindow();

  const Rect frameBounds = frame.Bounds();
  const RecordingPanelSize p = host_.RecordingPanelSizes();
  host_.SetMainWindowBounds(Rect::FromBounds(frameBounds.left, frameBounds.bottom + host_.DpiScale(1),
                                             host_.DpiScale(2) + p.panelWidth + p.stopWidth,
                                             host_.DpiScale(2) + p.panelHeight));
  host_.PumpMessages(10);
  host_.RepaintMainWindow();
  host_.PumpMessages(10);
  // Without a countdown the start can run inside these waits and may already have ended
  // the recording (encoder missing); the restored panel then stays where the end put it.
  if (launch != launches_ || !recording_) return;

  const auto displays = svc_.Displays();
  const int32_t di = DisplayIndexForRect(displays, frameBounds);
  if (di < 0) return;
  const Rect main = host_.MainWindowBounds();
  const Rect placed = PlaceRecordingPanel(main, frameBounds, displays[static_cast<size_t>(di)].bounds,
                                          host_.DpiScale(1), host_.DpiScale(10));
  if (!(placed == main)) host_.SetMainWindowBounds(placed);
}

void Recorder::FrameFormShow() {
  auto& frame = svc_.Frame();
  if (countdownRemaining_ > 1) {
    frame.ShowCountdownLabel(CountdownText());
    frame.SetVeil(true);
  }
  frame.ShowNoActivate();
  frame.SetBlend(true, 200);
  svc_.StartTimer(RecordingTimer::Banner, static_cast<uint32_t>(countdownRemaining_ > 0 ? countdownRemaining_ * 3 : 0));
  svc_.StartTimer(RecordingTimer::ClickFix, 500);
}

void Recorder::Banner_timerTimer() {
  auto& frame = svc_.Frame();
  svc_.StartTimer(RecordingTimer::Banner, 1000);
  --countdownRemaining_;
  if (countdownRemaining_ > 0) {
    frame.ShowCountdownLabel(CountdownText());
    return;
  }
  svc_.StopTimer(RecordingTimer::Banner);
  frame.SetBlend(false, 255);
  frame.HideCountdownLabel();
  frame.SetVeil(false);
  clickFIXTimer();
  host_.SetStartRecorderTimer(true);
}

void Recorder::clickFIXTimer() {
  svc_.StopTimer(RecordingTimer::ClickFix);
  svc_.SendDoubleClick(host_.MainWindowHandle());
}

void Recorder::OnTimer(RecordingTimer timer) {
  switch (timer) {
    case RecordingTimer::Banner: Banner_timerTimer(); break;
    case RecordingTimer::ClickFix: clickFIXTimer(); break;
    case RecordingTimer::StopGuard: StopGuardTimer(); break;
  }
}

void Recorder::StartRecorderTimerTimer() {
  host_.SetStartRecorderTimer(false);
  auto& sel = state_.CaptureSelection;
  const auto& s = state_.Settings;

  if (sel.selection_type == stFullscreen) {
    svc_.Frame().Hide();
    host_.SaveFormPositionToRegistry();
    // Keep the panel out of the recording when it sits on the recorded display.
    const auto displays = svc_.Displays();
    if (!displays.empty() && DisplayIndexForRect(displays, host_.MainWindowBounds()) == EffectiveDisplayIndex(displays))
      host_.HideMainWindow();
  }

  if (s.RecAudioFixSync && s.RecAudio) svc_.StartSilenceKeeper();

  RecorderCommandInputs in;
  in.addonFolder = host_.MPlayerAddonFolder();
  in.encoderFileName = encoderFileName_;
  if (!svc_.FileExists(in.addonFolder + in.encoderFileName)) {
    svc_.Log("Err - Encoder missing.");
    const uint64_t launch = launches_;
    host_.ShowMessageBox(NotInstalledText());
    // The box pumps messages: Stop may have ended this recording, and another may run by now.
    if (launch == launches_ && recording_) JvCreateProcess1Terminate(0);
    return;
  }

  state_.CurrentVideoFile.clear();
  finalPath_.clear();
  in.frameRate = s.FrameRate;
  in.width = sel.width;
  in.height = sel.height;
  in.recAudio = s.RecAudio;
  in.audioCodec = s.RecAudioCodec;
  if (s.RecAudio) {
    const std::string id = TrimBlanks(state_.Store ? state_.Store->ReadString("Settings\\RecAudioSourceID", "") : "");
    svc_.Log("Inf - AudioSourceID: " + id);
    in.audioDeviceId = ResolveAudioDeviceId(id, !id.empty() && svc_.AudioDeviceExists(id));
  }
  svc_.Log("Inf - Watermark font file: " + s.WatermarkFontFile);
  svc_.ForceDirectories(s.VideoFolder);
  const std::string tmpl =
      state_.Store ? state_.Store->ReadString("Settings\\RecFileTemplate", "Video_%Y%M%D_%h%m%s") : "Video_%Y%M%D_%h%m%s";
  // A template without seconds, or two recordings within one second, must not replace an
  // earlier recording: the name is free with its part list, first part and the join's output,
  // so that nothing the recording writes or removes can be a file of the user's.
  const std::string wanted =
      s.VideoFolder + "\\" + ExpandFileTemplate(tmpl, "mp4", svc_.Now(), FileNameRoom(s.VideoFolder, "mp4"));
  const auto free = FreeFileName(wanted, [&](const std::string& p) {
    return svc_.FileExists(p) || svc_.FileExists(PartListPath(p)) || svc_.FileExists(PartFilePath(p, 1)) ||
           svc_.FileExists(JoiningPath(p));
  });
  if (!free) {
    svc_.Log("Err - No free file name for the recording: " + wanted);
    const uint64_t launch = launches_;
    host_.ShowErrorDialog(T("Screen Recording Failed!"),
                          T("No free file name is left for the recording in the recordings folder:") + "\r\n" + wanted);
    if (launch == launches_ && recording_) JvCreateProcess1Terminate(0);
    return;
  }
  state_.CurrentVideoFile = *free;
  finalPath_ = state_.CurrentVideoFile;
  droppedFrames_ = 0;

  in.preset = s.RecVideoPreset;
  in.quality = s.RecVideoQuality;
  in.watermarkType = s.WatermarkType;
  in.watermarkText = s.WMText;
  in.fontFile = s.WatermarkFontFile;
  in.fontSize = s.WatermarkFontSize;
  in.textColor = s.WatermarkTextColor;
  in.boxColor = s.WatermarkBoxColor;
  in.boxUse = s.WMTextBgColorUse;
  in.position = s.WatermarkPosition;
  if (in.watermarkType == 2) {
    in.picture = ReplaceAll(s.WMPicture, "\"", "");
    if (!svc_.FileExists(in.picture)) {
      in.watermarkType = 0;
      host_.ShowBalloon(kProgramTitle, T("Watermark image file not available:") + " " + "\r" + in.picture,
                        NoticeIcon::Warning, 10);
    }
  } else if (in.watermarkType == 1) {
    // The encoder cannot start the text filter without a font file: record without the text.
    if (!svc_.FileExists(in.fontFile)) {
      in.watermarkType = 0;
      svc_.Log("Err - No font file for the watermark text (" + s.WMTextFont + "): recording without it.");
      if (!fontNoticeShown_)
        host_.ShowBalloon(kProgramTitle,
                          T("Watermark font not available:") + " " + s.WMTextFont + "\r" +
                              T("Recording without the text watermark."),
                          NoticeIcon::Warning, 10);
      fontNoticeShown_ = true;
    }
  } else {
    in.watermarkType = 0;
  }
  in.outputFile = finalPath_;
  // Every part of the recording is made by the same command, into a file of its own.
  inputs_ = in;
  encoderStarted_ = true;
  currentPart_ = finalPath_;
  parts_.clear();
  recordedBefore_ = partSeconds_ = 0;
  wantPaused_ = stopWanted_ = false;
  pendingErrorText_.clear();
  StartPart(finalPath_);
}

bool Recorder::StartPart(const std::string& outputFile) {
  RecorderCommandInputs in = inputs_;
  in.outputFile = outputFile;
  const std::string cmd = BuildRecorderCommandLine(in);
  ProcessRunner* runner = svc_.CreateRunner();
  if (!runner) {
    svc_.Log("Err - Error creating FProcess.");
    // Without a runner nothing can record: end the recording so the panel comes back (a
    // resume goes back to paused instead).
    if (parts_.empty()) JvCreateProcess1Terminate(0);
    return false;
  }
  svc_.Log("Inf - Launch: " + cmd);
  // The desktop source reads its microphone mix when the encoder starts it.
  ArmMicMix(in);
  awaitingFirstProgress_ = true;
  stopRequested_ = false;
  terminated_ = false;
  forcedEnd_ = false;
  partState_ = PartState::Starting;
  partSeconds_ = 0;
  const uint64_t run = ++currentRun_;
  ProcessRunner::Options options;
  options.commandLine = cmd;
  options.currentDirectory = state_.ExeFolder;
  options.idlePriority = true;
  options.hideWindow = true;
  std::string error;
  if (!runner->Run(
          options, [this](const std::string& line, bool startsOnNewLine) { JvCreateProcess1Read(line, startsOnNewLine); },
          [this, run](uint32_t code) { EncoderEnded(run, code); }, &error)) {
    // The first part: the panel stays in its recording state and "Stop" finds no encoder
    // and ends it. A resume goes back to paused.
    host_.ShowMessageBox(error);
    return false;
  }
  return true;
}

void Recorder::JvCreateProcess1Read(const std::string& s, bool) {
  const auto& settings = state_.Settings;
  // An encoder that still writes after "q" is finishing the file: the limit counts from its
  // last output, since a file cut off now would have no index.
  if (stopRequested_ && !terminated_) svc_.StartTimer(RecordingTimer::StopGuard, stopTimeoutMs_);
  if (!TrimBlanks(s).empty() && !Contains(s, "Past duration ")) svc_.Log(s);

  if (Contains(s, "time=")) {
    const std::string v = TrimBlanks(ValueBetween(s, "time=", " "));
    const size_t dot = v.find('.');
    if (const auto seconds = ParseEncoderTime(v)) partSeconds_ = *seconds;
    if (dot != std::string::npos) {
      // After a pause the label counts what the earlier parts hold as well.
      // The last lines of a part that a pause finishes keep saying so.
      if (wantPaused_)
        ShowPaused(true);
      else
        host_.SetRecordingLabel(RecordingLabel::Time,
                                state_.Words.Rec + " " + (parts_.empty() ? v.substr(0, dot) : ElapsedText(RecordedSeconds())));
    }
    if (awaitingFirstProgress_) {
      // The screen source has read its configuration by now. The owner stays named until the
      // end, so a configuration left by a program that died is recognised at the next start.
      if (state_.Reg) {
        krv::RESETScreenRECSettings(*state_.Reg, true);
        RESETMicMixSettings(*state_.Reg);
      }
      if (settings.RecVideoMouseSound && parts_.empty()) svc_.InstallClickHook(settings.ClickSoundNumber);
      awaitingFirstProgress_ = false;
      if (partState_ == PartState::Starting) partState_ = PartState::Running;
      // A pause asked for while the part started.
      if (wantPaused_ && partState_ == PartState::Running) BeginPause();
    }
  }

  if (Contains(s, "size=")) {
    const std::string v = TrimBlanks(ValueBetween(s, "size=", "kB"));
    if (!v.empty()) {
      const int64_t kb = ParseInt64(v).value_or(0);
      host_.SetRecordingLabel(RecordingLabel::Size, state_.Words.Size + " " + SizeText(kb));
    }
  }

  if (Contains(s, " frame dropped!")) ++droppedFrames_;

  if (Contains(s, "fps=")) {
    const std::string v = TrimBlanks(ValueBetween(s, "fps=", "q="));
    if (!v.empty()) {
      const int32_t f = ParseInt32(v).value_or(10);
      const int32_t target = state_.CaptureSelection.fps;
      if (f < target) {
        host_.SetFpsLabelAlert(true);
        if (target * 5 < droppedFrames_) {
          host_.ShowBalloon(kProgramTitle,
                            "Your computer can't record with current settings at " + std::to_string(target) +
                                " FPS.\rMore than " + std::to_string(droppedFrames_) + " frames were dropped.\r" +
                                T("Try to set a faster recording preset and lower frame rate."),
                            NoticeIcon::Warning, 20);
          droppedFrames_ = 0;
        }
      } else {
        host_.SetFpsLabelAlert(false);
      }
      host_.SetRecordingLabel(RecordingLabel::Fps, state_.Words.Fps + " " + std::to_string(f));
    }
  }

  if (Contains(s, "No space left on device")) diskFull_ = true;
  if (Contains(s, ": Permission denied"))
    pendingErrorText_ = T("You do not have rigths to access the recording folder.") + "\r\n" +
                        T("Please change the recording folder to another location.");
  if (Contains(s, "Unable to BindToObject for krvscreenrecorder") ||
      Contains(s, "Unable to BindToObject for krvaudiorecorder"))
    pendingErrorText_ = NotInstalledText();
}

void Recorder::EncoderEnded(uint64_t run, uint32_t exitCode) {
  // A forced end (failed "q", stop guard) may have handled this run while its end event was
  // still queued.
  if (run != currentRun_ || endedRun_ == run) return;
  endedRun_ = run;
  if (partState_ == PartState::Joining) {
    JoinEnded(exitCode);
    return;
  }
  svc_.StopTimer(RecordingTimer::StopGuard);
  // Nobody asked a recording part to end: the encoder died (ended from outside, out of
  // memory, a full disk).
  if (partState_ == PartState::Running && !stopRequested_ && !stopWanted_ && !exiting_ && !sessionEnding_ &&
      !forcedEnd_) {
    encoderDied_ = true;
    svc_.Log("Err - The recorder ended by itself while recording (exit code " + std::to_string(exitCode) + ").");
  }
  stopRequested_ = terminated_ = false;
  // A pause finished its part: the recording goes on between parts.
  if (partState_ == PartState::Finishing && !stopWanted_ && !exiting_ && exitCode == 0 && !forcedEnd_) {
    PartEnded();
    return;
  }
  if (!parts_.empty() || currentPart_ != finalPath_) {
    FinalPartEnded(exitCode);
    return;
  }
  JvCreateProcess1Terminate(exitCode);
}

double Recorder::RecordedSeconds() const { return recordedBefore_ + partSeconds_; }

bool Recorder::CanPauseOrResume() const {
  // Not during the countdown (no encoder yet), not once Stop or the exit has begun.
  return recording_ && encoderStarted_ && !exiting_ && !stopWanted_ && partState_ != PartState::Joining &&
         !(stopRequested_ && partState_ != PartState::Finishing);
}

void Recorder::PauseResume() {
  if (!CanPauseOrResume()) return;
  wantPaused_ = !wantPaused_;
  svc_.Log(wantPaused_ ? "Inf - Pause recording." : "Inf - Resume recording.");
  ShowPaused(wantPaused_);
  // What cannot happen now (a part still starting or ending) happens when it has.
  if (wantPaused_ && partState_ == PartState::Running) BeginPause();
  else if (!wantPaused_ && partState_ == PartState::Paused) StartNextPart();
}

void Recorder::ShowPaused(bool paused) {
  host_.SetPauseButton(paused);
  std::string time = state_.Words.Rec + " " + ElapsedText(RecordedSeconds());
  if (paused) time.append(" ").append(T("(paused)"));
  host_.SetRecordingLabel(RecordingLabel::Time, time);
  // An area or window frame says it too; nothing is recorded meanwhile, so it may cover the area.
  if (state_.CaptureSelection.selection_type != stFullscreen) {
    auto& frame = svc_.Frame();
    if (paused) {
      frame.ShowCountdownLabel(T("Paused"));
      frame.SetVeil(true);
    } else {
      frame.HideCountdownLabel();
      frame.SetVeil(false);
    }
  }
}

void Recorder::BeginPause() {
  ProcessRunner* runner = svc_.Runner();
  partState_ = PartState::Finishing;
  if (!runner || !runner->Write("q")) return;  // the encoder is gone: its end event follows
  // A part that never finishes is ended like a recording that ignores Stop.
  stopRequested_ = true;
  endWaits_ = 0;
  svc_.StartTimer(RecordingTimer::StopGuard, stopTimeoutMs_);
}

void Recorder::KeepCurrentPart() {
  std::string part = currentPart_;
  if (parts_.empty() && part == finalPath_) {
    // The first part was recorded under the recording's own name: it gets a part's name.
    part = PartFilePath(finalPath_, 1);
    if (!svc_.RenameFile(currentPart_, part)) {
      svc_.Log("Err - The first part could not be renamed: " + currentPart_);
      part = currentPart_;
    }
  }
  if (svc_.FileExists(part)) {
    const auto end = PartEnd(part);
    parts_.push_back({part, end});
    // What the join will hold of it (the encoder's last "time=" when the file can't tell).
    recordedBefore_ += end ? *end : partSeconds_;
  } else {
    svc_.Log("Err - A part of the recording was not written: " + part);
  }
  partSeconds_ = 0;
  currentPart_.clear();
  WritePartList(parts_);
}

std::optional<double> Recorder::PartEnd(const std::string& path) {
  const auto ends = ReadMp4StreamEnds(
      [&](uint64_t offset, size_t size) { return svc_.ReadFileRange(path, offset, size); });
  if (!ends) {
    svc_.Log("Err - The index of a recorded part could not be read: " + path);
    return std::nullopt;
  }
  if (ends->video && ends->audio) {
    char text[96];
    std::snprintf(text, sizeof text, " (picture %.3f s, sound %.3f s)", *ends->video, *ends->audio);
    svc_.Log("Inf - Recorded part: " + path + text);
  }
  return CommonEnd(*ends);
}

void Recorder::WritePartList(const std::vector<RecordedPart>& parts) {
  // Without the recording's file there is no folder to put a list in.
  if (parts.empty() || finalPath_.empty()) return;
  if (!svc_.WriteTextFile(PartListPath(finalPath_), PartListText(parts)))
    svc_.Log("Err - The list of recorded parts could not be written: " + PartListPath(finalPath_));
}

void Recorder::PartEnded() {
  KeepCurrentPart();
  partState_ = PartState::Paused;
  svc_.Log("Inf - Recording paused.");
  if (wantPaused_) ShowPaused(true);
  if (!wantPaused_) StartNextPart();
}

void Recorder::StartNextPart() {
  ShowPaused(false);
  const auto& sel = state_.CaptureSelection;
  if (sel.selection_type == stFullscreen) {
    // The panel may have been shown to resume: it stays out of the video.
    const auto displays = svc_.Displays();
    if (host_.MainWindowVisible() && !displays.empty() &&
        DisplayIndexForRect(displays, host_.MainWindowBounds()) == EffectiveDisplayIndex(displays))
      host_.HideMainWindow();
  }
  // The source reads its configuration when the encoder opens it.
  SetScreenRECSettings(state_.CaptureSelection);
  currentPart_ = PartFilePath(finalPath_, static_cast<int>(parts_.size()) + 1);
  // Listed before it starts: a program that ends now leaves a list that names it.
  std::vector<RecordedPart> listed = parts_;
  listed.push_back({currentPart_, std::nullopt});
  WritePartList(listed);
  svc_.Log("Inf - Recording resumed.");
  if (StartPart(currentPart_)) return;
  // Nothing records: the recording is paused again, so that the user can resume once more
  // or stop, and the list names only the parts that exist.
  svc_.Log("Err - The recording could not be resumed: " + currentPart_);
  currentPart_.clear();
  WritePartList(parts_);
  partState_ = PartState::Paused;
  wantPaused_ = true;
  ShowPaused(true);
}

void Recorder::FinalPartEnded(uint32_t exitCode) {
  if (!currentPart_.empty()) KeepCurrentPart();
  FinishParts(exitCode);
}

void Recorder::FinishParts(uint32_t exitCode) {
  const std::string final = finalPath_;
  if (sessionEnding_ && parts_.size() > 1) {
    // What is on disk is safe as it is: the next start joins it.
    WritePartList(parts_);
    svc_.Log("Inf - The session ends: the recorded parts are joined at the next start: " + PartListPath(final));
    JvCreateProcess1Terminate(exitCode);
    return;
  }
  if (parts_.size() <= 1) {
    // Paused once and never resumed: the one part is the recording.
    if (parts_.size() == 1 && !svc_.RenameFile(parts_[0].path, final))
      svc_.Log("Err - The recorded part could not be renamed: " + parts_[0].path);
    else
      svc_.RemoveFile(PartListPath(final));
    parts_.clear();
    JvCreateProcess1Terminate(exitCode);
    return;
  }
  ProcessRunner* runner = svc_.CreateRunner();
  const std::string encoder = inputs_.addonFolder + inputs_.encoderFileName;
  WritePartList(parts_);
  const std::string cmd = JoinCommandLine(encoder, PartListPath(final), JoiningPath(final));
  svc_.Log("Inf - Joining the recorded parts: " + cmd);
  partState_ = PartState::Joining;
  join_ = {};
  ShowJoinProgress();
  const uint64_t run = ++currentRun_;
  ProcessRunner::Options options;
  options.commandLine = cmd;
  // The list names the parts by bare names: the encoder finds them from the folder it runs in.
  options.currentDirectory = FolderOf(final);
  options.idlePriority = false;
  options.hideWindow = true;
  std::string error;
  if (!runner || !runner->Run(
                     options,
                     [this](const std::string& line, bool) {
                       if (!TrimBlanks(line).empty()) svc_.Log(line);
                       ReadJoinOutput(line, join_);
                       ++joinOutputs_;
                       ShowJoinProgress();
                       // A join that says nothing for that long hangs: the guard ends it.
                       if (partState_ == PartState::Joining)
                         svc_.StartTimer(RecordingTimer::StopGuard, stopTimeoutMs_);
                     },
                     [this, run](uint32_t code) { EncoderEnded(run, code); }, &error)) {
    svc_.Log("Err - The join could not start: " + error);
    endedRun_ = run;
    JoinEnded(1);
    return;
  }
  svc_.StartTimer(RecordingTimer::StopGuard, stopTimeoutMs_);
}

void Recorder::ShowJoinProgress() {
  const double share = recordedBefore_ > 0 ? std::min(1.0, join_.seconds / recordedBefore_) : 0.0;
  host_.SetRecordingLabel(RecordingLabel::Time,
                          T("Joining the parts:") + " " + std::to_string(static_cast<int>(share * 100)) + " %");
}

std::optional<double> Recorder::TotalOfParts(const std::vector<RecordedPart>& parts) {
  double total = 0;
  for (const auto& part : parts) {
    if (!part.end) return std::nullopt;
    total += *part.end;
  }
  return total;
}

bool Recorder::JoinedFileWhole(const std::string& joined, std::optional<bool> withSound, double seconds) {
  const auto ends = ReadMp4StreamEnds(
      [&](uint64_t offset, size_t size) { return svc_.ReadFileRange(joined, offset, size); });
  // Left-over parts say nothing of whether sound was recorded: the file itself does.
  if (ends && JoinedFileComplete(ends->video, ends->audio, withSound.value_or(ends->audio.has_value()), seconds))
    return true;
  svc_.Log("Err - The joined file does not hold what was recorded: " + joined);
  return false;
}

void Recorder::JoinEnded(uint32_t exitCode) {
  const std::string final = finalPath_;
  const std::string joined = JoiningPath(final);
  const int streams = inputs_.recAudio ? 2 : 1;
  partState_ = PartState::Paused;
  // Checked by what the encoder said and by the file's own index, and only then given the
  // recording's name; the parts go last.
  if (JoinSucceeded(exitCode, join_, streams, recordedBefore_) &&
      JoinedFileWhole(joined, inputs_.recAudio, recordedBefore_) && svc_.RenameFile(joined, final)) {
    svc_.Log("Inf - Recorded parts joined: " + final);
    for (const auto& part : parts_) svc_.RemoveFile(part.path);
    svc_.RemoveFile(PartListPath(final));
    parts_.clear();
    JvCreateProcess1Terminate(0);
    return;
  }
  // The parts stay; a half-joined file under the recording's name would look like the result.
  svc_.Log("Err - The recorded parts could not be joined (exit code " + std::to_string(exitCode) + ", " +
           std::to_string(join_.copiedStreams.size()) + " of " + std::to_string(streams) + " streams, " +
           ElapsedText(join_.seconds) + " of " + ElapsedText(recordedBefore_) + "); they are kept: " +
           PartListPath(final));
  svc_.RemoveFile(joined);
  const std::string text = T("The recorded parts could not be joined into one file. They are kept in the recordings "
                             "folder, listed in:") + "\r\n" + PartListPath(final);
  parts_.clear();
  JvCreateProcess1Terminate(exitCode ? exitCode : 1);
  if (!exiting_) host_.ShowErrorDialog(T("Screen Recording Failed!"), text);
}

void Recorder::JvCreateProcess1Terminate(uint32_t exitCode) {
  if (inEndHandler_) return;
  inEndHandler_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inEndHandler_};

  const auto& s = state_.Settings;
  const auto type = state_.CaptureSelection.selection_type;
  svc_.StopTimer(RecordingTimer::StopGuard);
  const bool forced = forcedEnd_;
  const bool died = encoderDied_;
  const bool diskFull = diskFull_;
  stopRequested_ = terminated_ = forcedEnd_ = encoderDied_ = diskFull_ = false;
  // Taken before any window of this handler opens: nothing that runs meanwhile can change
  // what this recording reports.
  const std::string file = finalPath_;
  const std::string errorText = pendingErrorText_;
  state_.CurrentVideoFile.clear();
  finalPath_.clear();
  pendingErrorText_.clear();

  svc_.Log("Inf - Recording exit code: " + std::to_string(exitCode));
  wantPaused_ = stopWanted_ = encoderStarted_ = false;
  partState_ = PartState::Starting;
  currentPart_.clear();
  parts_.clear();
  host_.SetPauseButton(false);
  host_.ShowControlPanel();
  svc_.RequestSilenceStop();
  svc_.Frame().Hide();
  try {
    RESETScreenRECSettings();
    // Whatever the setting says now: the hook may have been installed under the old one.
    svc_.RemoveClickHook();
  } catch (...) {
  }

  if (type == stArea || type == stWindow) {
    host_.SetMainWindowBorder(true);
    ActivityScope resizing = state_.Activities.Enter(Activity::Resizing);
    const Rect b = host_.MainWindowBounds();
    host_.SetMainWindowBounds(Rect::FromBounds(b.left, b.top, host_.DpiScale(438), host_.DpiScale(95)));
  } else {
    svc_.Frame().Hide();
  }
  // The recording is over; what follows (editor, dialog, balloon) is an activity of its own.
  recording_.Leave();

  if (exiting_) return;  // the program is closing: no editor, balloon or dialog
  // However the recording ended (Stop, the encoder's death, a failed start), the panel that a
  // full-display recording hid comes back.
  if (type == stFullscreen && !host_.MainWindowVisible()) host_.ShowMainWindow();
  const bool saved = !file.empty() && svc_.FileExists(file);
  // The editor opens over nothing else: when the recording ended while another activity runs
  // (a window pick, a screenshot), the file is announced instead.
  const bool editor = s.ShowVideoEditor && state_.Activities.Idle();
  if (died) {
    // The user learns why the recording ended and where what it holds is.
    if (saved) state_.LastSavedFile = file;
    host_.ShowBalloon(kProgramTitle,
                      T(diskFull ? "The disk is full: the recording has ended. The file may be incomplete."
                                 : "The recorder stopped unexpectedly: the recording has ended. The file may be "
                                   "incomplete.") +
                          (saved ? "\r" + file : std::string()),
                      NoticeIcon::Warning, 10);
    return;
  }
  if (forced) {
    // The encoder never finished the file: an editor could not open it.
    if (saved) state_.LastSavedFile = file;
    host_.ShowBalloon(kProgramTitle,
                      T("The recorder did not respond and was ended. The recording may be incomplete.") +
                          (saved ? "\r" + file : std::string()),
                      NoticeIcon::Warning, 10);
    return;
  }
  if (editor) {
    if (saved) {
      svc_.Log("Inf - Video preview: " + file);
      state_.EditorStartFile = file;
      host_.ShowVideoEditorModal();
    }
    if (!errorText.empty()) host_.ShowErrorDialog(T("Screen Recording Failed!"), errorText);
  } else if (saved) {
    state_.LastSavedFile = file;
    host_.ShowBalloon(kProgramTitle, T("Screen recording video saved to file:") + "\r" + file, NoticeIcon::Info, 10);
  }
  if (!editor && s.ShowVideoEditor && !errorText.empty()) host_.ShowErrorDialog(T("Screen Recording Failed!"), errorText);
}

void Recorder::EndWithoutEncoder(uint32_t exitCode) {
  MarkRunEnded();
  // What earlier parts recorded is joined all the same.
  if (!parts_.empty()) {
    FinalPartEnded(exitCode);
    return;
  }
  JvCreateProcess1Terminate(exitCode);
}

void Recorder::stop_buttonClick() {
  host_.LoadFormPositionFromRegistry();
  svc_.Log("Inf - Stopping recording...");
  svc_.StopTimer(RecordingTimer::Banner);
  if (encoderStarted_ && (partState_ == PartState::Paused || partState_ == PartState::Finishing ||
                          partState_ == PartState::Joining)) {
    if (partState_ == PartState::Joining || stopWanted_) return;  // the end is under way
    // Between parts no encoder runs: the parts are joined now. A part still being finished
    // is the last one.
    stopWanted_ = true;
    if (partState_ == PartState::Paused) FinishParts(0);
    if (state_.CaptureSelection.selection_type == stFullscreen && !host_.MainWindowVisible()) host_.ShowMainWindow();
    svc_.Log("Inf - Recording Stopped.");
    return;
  }
  ProcessRunner* runner = svc_.Runner();
  if (!runner) {
    host_.SetStartRecorderTimer(false);
    EndWithoutEncoder(0);
    return;
  }
  if (!runner->Write("q")) {
    svc_.Log("Inf - Recorder not running, force terminating...");
    host_.SetStartRecorderTimer(false);
    EndWithoutEncoder(0);
  } else if (!stopRequested_) {
    // A blocked source or a hung encoder never answers "q": the guard ends it.
    stopRequested_ = true;
    endWaits_ = 0;
    svc_.StartTimer(RecordingTimer::StopGuard, stopTimeoutMs_);
  }
  if (state_.CaptureSelection.selection_type == stFullscreen && !host_.MainWindowVisible()) host_.ShowMainWindow();
  svc_.Log("Inf - Recording Stopped.");
}

void Recorder::StopGuardTimer() {
  svc_.StopTimer(RecordingTimer::StopGuard);
  ProcessRunner* runner = svc_.Runner();
  if (partState_ == PartState::Joining) {
    // The join has written nothing for the whole limit: it is ended, and its end keeps the parts.
    if (endedRun_ != currentRun_ && runner && runner->Running()) {
      svc_.Log("Err - The join did not progress, terminating...");
      runner->Terminate();
    }
    return;
  }
  if (!stopRequested_ || endedRun_ == currentRun_) return;
  // The encoder has finished and its end event is on its way: that end decides, not the guard.
  if (!terminated_ && runner && runner->HasExited() && endWaits_ < kEndEventWaits) {
    ++endWaits_;
    svc_.StartTimer(RecordingTimer::StopGuard, kEndEventWaitMs);
    return;
  }
  forcedEnd_ = true;
  if (!terminated_ && runner && runner->Running()) {
    svc_.Log("Err - Recorder did not stop in time, terminating...");
    terminated_ = true;
    runner->Terminate();
    // Its end event follows; should even that not come, the next tick ends the recording.
    svc_.StartTimer(RecordingTimer::StopGuard, 3000);
    return;
  }
  svc_.Log("Err - Recorder did not end, recording ended without it.");
  EndWithoutEncoder(1);
}

void Recorder::StopForSessionEnd() {
  sessionEnding_ = true;
  StopForExit();
}

void Recorder::StopForExit() {
  if (exiting_) return;
  exiting_ = true;
  svc_.StopTimer(RecordingTimer::StopGuard);
  // A join of left-over parts is not stopped (a cut-short join would look complete): it is waited for.
  if (!leftOver_) stop_buttonClick();
  svc_.StopTimer(RecordingTimer::StopGuard);
  ProcessRunner* runner = svc_.Runner();
  // A join that goes on writing is waited for however long it takes; silence ends the wait.
  for (int idle = 0; idle < kExitWaitSteps && (runner = svc_.Runner()) && runner->Running(); ++idle) {
    const uint64_t before = joinOutputs_;
    host_.PumpMessages(100);
    if (partState_ == PartState::Joining && joinOutputs_ != before) idle = 0;
  }
  if (runner && runner->Running()) {
    svc_.Log("Err - Recorder did not finish in time, terminating...");
    runner->Terminate();
    for (int i = 0; i < 30 && runner->Running(); ++i) host_.PumpMessages(100);
  }
  // Also after an exit before the encoder's first progress, or without any end event.
  RESETScreenRECSettings();
}

void Recorder::UpdateDisplayMenu() {
  const auto displays = svc_.Displays();
  const DisplayMenuPlan plan = PlanDisplayMenu(displays.size(), state_.SelectedDisplay, T("Display"));
  state_.SelectedDisplay = plan.selectedDisplay;
  if (plan.storeZero && state_.Store) state_.Store->WriteInteger("Settings\\DefaultDisplay", 0);
  displayMenu_ = plan.model;
  host_.SetDisplayMenu(displayMenu_);
}

void Recorder::ClickMenuDisplay(int32_t tag) {
  bool known = false;
  for (const auto& item : displayMenu_.items) known = known || item.tag == tag;
  if (!known) return;
  state_.SelectedDisplay = tag;
  state_.Settings.DefaultDisplay = tag;
  for (auto& item : displayMenu_.items) item.checked = item.tag == tag;
  host_.SetDisplayMenu(displayMenu_);
  if (state_.Store) state_.Store->WriteInteger("Settings\\DefaultDisplay", tag);
}

void Recorder::JoinLeftOverParts() {
  if (leftOver_ || exiting_ || !state_.Activities.Idle()) return;
  const std::string encoder = host_.MPlayerAddonFolder() + encoderFileName_;
  for (const auto& list : svc_.FilesEndingWith(state_.Settings.VideoFolder, kPartListSuffix)) {
    if (std::find(failedLists_.begin(), failedLists_.end(), list) != failedLists_.end()) continue;
    const auto final = FinalPathOfPartList(list);
    const auto text = svc_.ReadTextFile(list);
    const auto listed = text ? ParsePartList(*text) : std::nullopt;
    if (!final || !listed) {
      failedLists_.push_back(list);
      svc_.Log("Err - Not a list of recorded parts, left alone: " + list);
      continue;
    }
    const std::string folder = list.substr(0, list.find_last_of('\\') + 1);
    // Only the parts the program names itself, in their order: a list it did not write (the
    // recordings folder may be Downloads or a shared folder) must not join or remove anybody's files.
    bool own = true;
    for (size_t i = 0; i < listed->size(); ++i) own = own && OwnPartIndex(*final, (*listed)[i].path) == int(i) + 1;
    if (!own) {
      failedLists_.push_back(list);
      svc_.Log("Err - A list of recorded parts names files the program did not record; they are left alone: " + list);
      continue;
    }
    std::vector<RecordedPart> parts;
    for (const auto& part : *listed)
      if (svc_.FileExists(folder + part.path)) parts.push_back({folder + part.path, part.end});
    if (parts.empty()) {
      svc_.RemoveFile(list);
      continue;
    }
    // A part the program could not measure before it ended is measured now.
    if (parts.size() > 1)
      for (auto& part : parts)
        if (!part.end) part.end = PartEnd(part.path);
    const std::optional<double> total = TotalOfParts(parts);
    if (svc_.FileExists(*final)) {
      // Ended between the joined file's rename and the removal of its parts: the join is done.
      if (parts.size() > 1 && total && JoinedFileWhole(*final, std::nullopt, *total)) {
        for (const auto& part : parts) svc_.RemoveFile(part.path);
        svc_.RemoveFile(list);
        svc_.Log("Inf - Recorded parts were joined already: " + *final);
        continue;
      }
      failedLists_.push_back(list);
      svc_.Log("Err - Recorded parts were left, but their recording's file exists already; the parts are kept: " + list);
      continue;
    }
    if (parts.size() > 1 && !total) {
      // A part without an index (its encoder was killed) cannot be joined as it is: nothing goes.
      failedLists_.push_back(list);
      svc_.Log("Err - A part of an interrupted recording has no index; the parts are kept: " + list);
      host_.ShowBalloon(kProgramTitle,
                        T("The parts of a recording that was interrupted could not be joined. They are kept, listed in:") +
                            "\r" + list,
                        NoticeIcon::Error, 10);
      continue;
    }
    svc_.Log("Inf - Parts of an interrupted recording found: " + list);
    leftOverList_ = list;
    leftOverFinal_ = *final;
    leftOverParts_ = parts;
    if (parts.size() == 1) {
      leftOver_ = state_.Activities.Enter(Activity::Joining);
      LeftOverJoinEnded(svc_.RenameFile(parts[0].path, *final) ? 0 : 1);
      return;
    }
    svc_.WriteTextFile(list, PartListText(parts));
    ProcessRunner* runner = svc_.CreateRunner();
    if (!runner || runner->Running()) return;
    leftOver_ = state_.Activities.Enter(Activity::Joining);
    join_ = {};
    const uint64_t run = ++currentRun_;
    ProcessRunner::Options options;
    options.commandLine = JoinCommandLine(encoder, list, JoiningPath(*final));
    options.currentDirectory = folder;
    options.idlePriority = false;
    options.hideWindow = true;
    svc_.Log("Inf - Launch: " + options.commandLine);
    std::string error;
    if (!runner->Run(
            options,
            [this](const std::string& line, bool) {
              if (!TrimBlanks(line).empty()) svc_.Log(line);
              ReadJoinOutput(line, join_);
            },
            [this, run](uint32_t code) {
              if (run == currentRun_) LeftOverJoinEnded(code);
            },
            &error)) {
      svc_.Log("Err - The join could not start: " + error);
      LeftOverJoinEnded(1);
    }
    return;
  }
}

void Recorder::LeftOverJoinEnded(uint32_t exitCode) {
  ActivityScope joining = std::move(leftOver_);
  const bool renamed = leftOverParts_.size() == 1;
  const std::string joined = JoiningPath(leftOverFinal_);
  const auto total = TotalOfParts(leftOverParts_);
  const bool ok = exitCode == 0 &&
                  (renamed ? svc_.FileExists(leftOverFinal_)
                           : !join_.copiedStreams.empty() && total && JoinedFileWhole(joined, std::nullopt, *total) &&
                                 svc_.RenameFile(joined, leftOverFinal_));
  if (ok) {
    for (const auto& part : leftOverParts_) svc_.RemoveFile(part.path);
    svc_.RemoveFile(leftOverList_);
    svc_.Log("Inf - Recorded parts joined: " + leftOverFinal_);
    state_.LastSavedFile = leftOverFinal_;
    host_.ShowBalloon(kProgramTitle,
                      T("The parts of a recording that was interrupted were joined into:") + "\r" + leftOverFinal_,
                      NoticeIcon::Info, 10);
  } else {
    if (!renamed) svc_.RemoveFile(joined);
    failedLists_.push_back(leftOverList_);
    svc_.Log("Err - The parts of an interrupted recording could not be joined (exit code " + std::to_string(exitCode) +
             "); they are kept: " + leftOverList_);
    host_.ShowBalloon(kProgramTitle,
                      T("The parts of a recording that was interrupted could not be joined. They are kept, listed in:") +
                          "\r" + leftOverList_,
                      NoticeIcon::Error, 10);
  }
  joining.Leave();
  if (!exiting_) JoinLeftOverParts();
}

}  // namespace krv
