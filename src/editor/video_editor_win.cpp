#include "editor/video_editor_win.hpp"

#include <windows.h>

#include "base/diagnostics.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "platform/process_runner.hpp"
#include "platform/text_win.hpp"
#include "recording/encoder_command.hpp"
#include "ui/messages_win.hpp"

namespace krv {

VideoEditor::VideoEditor(AppState& state, EditorHost& host) : state_(state), host_(host) {}

VideoEditor::~VideoEditor() {
  // The program ends during a cut: the encoder stops and its unfinished file goes.
  if (cutRunning_) {
    if (ProcessRunner* r = host_.CutProcessRunner()) r->Terminate();
    for (int i = 0; i < 30 && cutRunning_; ++i) host_.PumpMessages(100);
    if (cutRunning_ && !CutOutputFile.empty()) DeleteFileW(Widen(CutOutputFile).c_str());
  }
}

bool VideoEditor::FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

void VideoEditor::VideoPreview1Click() {
  if (!state_.Activities.Allows(Command::VideoEditor)) return;
  ShowEditor(false);
}

void VideoEditor::ShowVideoEditorModal() { ShowEditor(true); }

void VideoEditor::ShowEditor(bool afterRecording) {
  // One editor at a time (the menu is reachable from the tray while one is open).
  if (VideoPrevForm_) {
    SetForegroundWindow(VideoPrevForm_->Handle());
    return;
  }
  auto form = std::make_unique<TVideoPrevForm>(state_, host_, run_);
  if (!form->Create(reinterpret_cast<HWND>(host_.MainWindowHandle()), afterRecording)) return;
  form->OnCutVideo = [this] { rkGlassButton1Click(); };
  VideoPrevForm_ = form.get();
  const HWND window = form->Handle();
  ActivityScope open = state_.Activities.Enter(Activity::Editor, [window] { PostMessageW(window, WM_CLOSE, 0, 0); });
  form->ShowModal();
  VideoPrevForm_ = nullptr;
}

void VideoEditor::rkGlassButton1Click() {
  if (!VideoPrevForm_ || !VideoPrevForm_->MPlayer()) return;
  if (!state_.Activities.Allows(Command::Cut)) return;
  cut_ = MakeCutRange(VideoPrevForm_->StartTime(), VideoPrevForm_->EndTime());
  CutSourceFile = VideoPrevForm_->MPlayer()->MediaAddr();
  cut_.CutToEnd = RangeReachesEnd(cut_, VideoPrevForm_->MediaLength());
  host_.SetVideoCutTimer(true);
}

void VideoEditor::VideoCutTimmerTimer() {
  host_.SetVideoCutTimer(false);
  WriteLog("Inf - Video Cut: " + FormatHhMmSs(cut_.CutDuration) + " File: " + CutSourceFile);
  // The cut is an activity from its question on: a hotkey pressed while the question is up
  // finds the program busy, and the one runner is the cut's when it starts.
  ActivityScope cut = state_.Activities.Begin(Command::Cut, Activity::Cut, [this] { CancelCut(); });
  if (!cut) return;
  const HWND owner = VideoPrevForm_ ? VideoPrevForm_->Handle() : reinterpret_cast<HWND>(host_.MainWindowHandle());
  auto message = [&](const std::string& text) { ShowWarning(owner, text); };
  if (CutSourceFile.empty()) {
    message(host_.Translate("Load a video first."));
    return;
  }
  if (!FileExists(CutSourceFile)) {
    message(host_.Translate("The video file no longer exists:") + "\r\n" + CutSourceFile);
    return;
  }
  switch (CheckCutRange(cut_)) {
    case CutRangeProblem::Empty:
      message(host_.Translate("The start time and the end time are the same. Choose a range to keep."));
      return;
    case CutRangeProblem::Reversed:
      message(host_.Translate("The end time is before the start time. Choose a range to keep."));
      return;
    case CutRangeProblem::None: break;
  }
  CutDialogState& dlg = host_.CutState();
  dlg.cutDuration = FormatHhMmSs(cut_.CutDuration);
  ShowCutMessage(2);
  // The question pumps messages: the editor may have closed or the program begun to exit.
  if (dlg.cutCancelled || state_.ExitRequested || !VideoPrevForm_) return;

  const std::string encoder = host_.MPlayerAddonFolder() + EncoderFileName();
  if (!FileExists(encoder)) {
    WriteLog("Err - Encoder missing.");
    host_.ShowMessageBox(host_.Translate("The software is not correctly installed.") + "\r\n" +
                         host_.Translate("Please uninstall the software, restart your PC and install the latest version."));
    return;
  }
  ProcessRunner* runner = host_.CutProcessRunner();
  if (!runner) {
    WriteLog("Err - Error creating FProcess.");
    return;
  }
  const auto output = CutOutputName(CutSourceFile, FileExists);
  if (!output) {
    message(host_.Translate("Every name for the edited video is taken already. Move or rename some of the edited videos:") +
            "\r\n" + CutSourceFile);
    return;
  }
  CutOutputFile = *output;
  ProcessRunner::Options options;
  options.commandLine = CutCommandLine(encoder, cut_, CutSourceFile, CutOutputFile);
  options.currentDirectory = state_.ExeFolder;
  options.hideWindow = true;
  options.idlePriority = true;
  WriteLog("Inf - Launch: " + options.commandLine);
  cutRunning_ = true;
  std::string error;
  if (!runner->Run(options, [this](const std::string& line, bool) { JvCreateProcess1ReadVideoCut(line); },
                   [this](uint32_t code) { JvCreateProcess1TerminateVideoCut(code); }, &error)) {
    cutRunning_ = false;
    cut.Leave();
    WriteLog("Err - " + error);
    host_.ShowMessageBox("Video Edit failed: " + error);
    return;
  }
  // Runs until the encoder's end.
  cutActivity_ = std::move(cut);
}

void VideoEditor::CancelCut() {
  // The program exits: a running cut encoder ends now (its end removes the unfinished file).
  if (cutRunning_)
    if (ProcessRunner* r = host_.CutProcessRunner()) r->Terminate();
}

void VideoEditor::ShowWarning(HWND owner, const std::string& text) {
  ActivityScope dialog = state_.Activities.Enter(Activity::Dialog, CloseThreadDialogs);
  MessageBoxW(owner, Widen(text).c_str(), Widen(kProgramTitle).c_str(), MB_OK | MB_ICONWARNING);
}

void VideoEditor::ShowCutMessage(int tip) {
  const HWND owner = VideoPrevForm_ ? VideoPrevForm_->Handle() : reinterpret_cast<HWND>(host_.MainWindowHandle());
  ActivityScope dialog = state_.Activities.Enter(Activity::Dialog, CloseThreadDialogs);
  ShowNumberedMessage(tip, [this](const std::string& s) { return host_.Translate(s); }, host_.CutState(),
                      [owner](const TaskDialogSpec& spec) { return RunTaskDialog(owner, spec); });
}

void VideoEditor::SetEditorCaption(const std::string& text) {
  if (VideoPrevForm_) VideoPrevForm_->SetCaption(text);
}

void VideoEditor::JvCreateProcess1ReadVideoCut(const std::string& s) {
  if (const auto line = CutLogLine(s)) WriteLog(*line);
  const auto progress = CutProgressText(s);
  if (!progress) return;
  SetEditorCaption(std::string(kProgramTitle) + " - " + host_.Translate("Processing Video Cut:") + " " + *progress);
}

void VideoEditor::JvCreateProcess1TerminateVideoCut(uint32_t exitCode) {
  WriteLog("Inf - Video Cut terminated, ExitCode: " + std::to_string(exitCode));
  cutRunning_ = false;
  // The cut is over before its result is shown: the question below is a dialog of the editor.
  cutActivity_.Leave();
  SetEditorCaption(std::string(kProgramTitle) + " - " + host_.Translate("Video Editor"));
  // An exit during the cut cancels it: the encoder may have ended early on the exit's stop.
  const CutEnd end = DecideCutEnd(exitCode, state_.ExitRequested);
  if (!end.keepOutput) {
    // No half-written file stays behind under a name that looks like a result.
    if (FileExists(CutOutputFile) && !DeleteFileW(Widen(CutOutputFile).c_str()))
      WriteLog("Err - Could not remove the unfinished file " + CutOutputFile);
  }
  if (!VideoPrevForm_ || state_.ExitRequested) return;  // no dialog while the program closes
  if (!end.offerPreview) {
    ActivityScope dialog = state_.Activities.Enter(Activity::Dialog, CloseThreadDialogs);
    MessageBoxW(VideoPrevForm_->Handle(), Widen("Video Edit failed, ErrorCode:" + std::to_string(exitCode)).c_str(),
                Widen(kProgramTitle).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  CutDialogState& dlg = host_.CutState();
  dlg.cutResultFile = CutOutputFile;
  ShowCutMessage(3);
  // Only "Yes" previews; an exit or a closed editor meanwhile opens nothing.
  if (state_.ExitRequested || !VideoPrevForm_) return;
  state_.CurrentVideoFile = dlg.previewFile;
  VideoPrevForm_->LoadVideo(state_.CurrentVideoFile);
}

}  // namespace krv
