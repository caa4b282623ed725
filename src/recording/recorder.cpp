#include "recording/recorder.hpp"

#include "recording/encoder_command.hpp"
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

bool Recorder::RunnerBusy() const {
  // One runner serves recordings and cuts: a record command must not start a second encoder.
  return state_.BusyState == kBusyRecording || state_.BusyState == kBusyVideoCut;
}

int32_t Recorder::EffectiveDisplayIndex(const std::vector<DisplayInfo>& displays) const {
  const int32_t i = state_.SelectedDisplay;
  return i >= 0 && static_cast<size_t>(i) < displays.size() ? i : 0;
}

void Recorder::Fullscreen1Click() {
  if (RunnerBusy()) return;
  const auto displays = svc_.Displays();
  const DisplayInfo* d = DisplayForIndex(displays, state_.SelectedDisplay);
  if (!d) return;
  auto& sel = state_.CaptureSelection;
  sel.capture_mode = cmVideo;
  sel.selection_type = stFullscreen;
  sel.selection_handle = 0;
  sel.position_top = d->Top();
  sel.position_left = d->Left();
  sel.width = d->Width();
  sel.height = d->Height();
  host_.ResetHighlightedWindow();
  state_.BusyState = kBusyIdle;
  SetScreenRECSettings(sel);
  LaunchRecorder();
}

void Recorder::SelectedArea1Click() {
  if (RunnerBusy() || host_.AreaOverlayVisible()) return;
  state_.BusyState = kBusyAreaForRecording;
  host_.StartAreaSelection();
}

void Recorder::SelectedWindow1Click() {
  if (RunnerBusy()) return;
  auto& sel = state_.CaptureSelection;
  sel.capture_mode = cmVideo;
  sel.selection_type = stWindow;
  sel.selection_handle = 0;
  state_.BusyState = kBusyWindowForRecording;
  host_.StartWindowPicking();
}

void Recorder::SetScreenRECSettings(TCaptureSelection& selection) {
  if (state_.Reg) krv::SetScreenRECSettings(*state_.Reg, selection, state_.Settings);
}

void Recorder::RESETScreenRECSettings() {
  if (state_.Reg) krv::RESETScreenRECSettings(*state_.Reg);
}

void Recorder::ResetPanelLabels() {
  host_.SetRecordingLabel(RecordingLabel::Time, state_.Words.Rec + " 00:00:00");
  host_.SetRecordingLabel(RecordingLabel::Size, state_.Words.Size + " 0.00 MB");
  host_.SetRecordingLabel(RecordingLabel::Fps, state_.Words.Fps + " 0");
}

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
  state_.BusyState = kBusyRecording;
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
  if (state_.BusyState != kBusyRecording) return;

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
    host_.ShowMessageBox(NotInstalledText());
    JvCreateProcess1Terminate(0);
    return;
  }

  state_.CurrentVideoFile.clear();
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
  state_.CurrentVideoFile = s.VideoFolder + "\\" + ExpandFileTemplate(tmpl, "mp4", svc_.Now());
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
  } else if (in.watermarkType != 1) {
    in.watermarkType = 0;
  }
  in.outputFile = state_.CurrentVideoFile;
  const std::string cmd = BuildRecorderCommandLine(in);

  ProcessRunner* runner = svc_.CreateRunner();
  if (!runner) {
    svc_.Log("Err - Error creating FProcess.");
    // Without a runner nothing can record: end the recording so the panel comes back.
    JvCreateProcess1Terminate(0);
    return;
  }
  svc_.Log("Inf - Launch: " + cmd);
  awaitingFirstProgress_ = true;
  pendingErrorText_.clear();
  ProcessRunner::Options options;
  options.commandLine = cmd;
  options.currentDirectory = state_.ExeFolder;
  options.idlePriority = true;
  options.hideWindow = true;
  std::string error;
  if (!runner->Run(
          options, [this](const std::string& line, bool startsOnNewLine) { JvCreateProcess1Read(line, startsOnNewLine); },
          [this](uint32_t code) { JvCreateProcess1Terminate(code); }, &error)) {
    // The panel stays in its recording state; "Stop" finds no encoder and ends it.
    host_.ShowMessageBox(error);
  }
}

void Recorder::JvCreateProcess1Read(const std::string& s, bool) {
  const auto& settings = state_.Settings;
  if (!TrimBlanks(s).empty() && !Contains(s, "Past duration ")) svc_.Log(s);

  if (Contains(s, "time=")) {
    const std::string v = TrimBlanks(ValueBetween(s, "time=", " "));
    const size_t dot = v.find('.');
    if (dot != std::string::npos) host_.SetRecordingLabel(RecordingLabel::Time, state_.Words.Rec + " " + v.substr(0, dot));
    if (awaitingFirstProgress_) {
      // The screen source has read its configuration by now.
      RESETScreenRECSettings();
      if (settings.RecVideoMouseSound) svc_.InstallClickHook(settings.ClickSoundNumber);
      awaitingFirstProgress_ = false;
    }
  }

  if (Contains(s, "size=")) {
    const std::string v = TrimBlanks(ValueBetween(s, "size=", "kB"));
    if (!v.empty()) {
      const int64_t kb = ParseInt64(v).value_or(0);
      host_.SetRecordingLabel(RecordingLabel::Size, state_.Words.Size + " " + SizeLabelValue(kb, numberFormat_));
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

  if (Contains(s, ": Permission denied"))
    pendingErrorText_ = T("You do not have rigths to access the recording folder.") + "\r\n" +
                        T("Please change the recording folder to another location.");
  if (Contains(s, "Unable to BindToObject for krvscreenrecorder") ||
      Contains(s, "Unable to BindToObject for krvaudiorecorder"))
    pendingErrorText_ = NotInstalledText();
}

void Recorder::JvCreateProcess1Terminate(uint32_t exitCode) {
  const auto& s = state_.Settings;
  const auto type = state_.CaptureSelection.selection_type;
  svc_.Log("Inf - Recording exit code: " + std::to_string(exitCode));
  host_.ShowControlPanel();
  state_.BusyState = kBusyIdle;
  svc_.RequestSilenceStop();
  svc_.Frame().Hide();
  try {
    RESETScreenRECSettings();
    if (s.RecVideoMouseSound) svc_.RemoveClickHook();
  } catch (...) {
  }

  if (type == stArea || type == stWindow) {
    host_.SetMainWindowBorder(true);
    state_.BusyState = kBusyResizing;
    const Rect b = host_.MainWindowBounds();
    host_.SetMainWindowBounds(Rect::FromBounds(b.left, b.top, host_.DpiScale(438), host_.DpiScale(95)));
    state_.BusyState = kBusyIdle;
  } else {
    svc_.Frame().Hide();
  }

  const std::string file = state_.CurrentVideoFile;
  const bool saved = !file.empty() && svc_.FileExists(file);
  if (s.ShowVideoEditor) {
    if (saved) {
      svc_.Log("Inf - Video preview: " + file);
      state_.EditorStartFile = file;
      host_.ShowVideoEditorModal();
    }
    if (!pendingErrorText_.empty()) host_.ShowErrorDialog(T("Screen Recording Failed!"), pendingErrorText_);
    pendingErrorText_.clear();
    state_.CurrentVideoFile.clear();
  } else if (saved) {
    state_.LastSavedFile = file;
    host_.ShowBalloon(kProgramTitle, T("Screen recording video saved to file:") + "\r" + file, NoticeIcon::Info, 10);
    state_.CurrentVideoFile.clear();
  }
}

void Recorder::stop_buttonClick() {
  host_.LoadFormPositionFromRegistry();
  svc_.Log("Inf - Stopping recording...");
  svc_.StopTimer(RecordingTimer::Banner);
  ProcessRunner* runner = svc_.Runner();
  if (!runner) {
    host_.SetStartRecorderTimer(false);
    JvCreateProcess1Terminate(0);
    return;
  }
  if (!runner->Write("q")) {
    svc_.Log("Inf - Recorder not running, force terminating...");
    host_.SetStartRecorderTimer(false);
    JvCreateProcess1Terminate(0);
    if (state_.Settings.RecVideoMouseSound) svc_.RemoveClickHook();
  }
  if (state_.CaptureSelection.selection_type == stFullscreen && !host_.MainWindowVisible()) host_.ShowMainWindow();
  svc_.Log("Inf - Recording Stopped.");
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

}  // namespace krv
