#pragma once
// The video editor subsystem as the main window uses it: opening the editor (menu and after
// a recording) and the cut job that runs the encoder once more with stream copy.
//
// The main window owns one VideoEditor and forwards to it:
//   settings menu "Video Editor"        -> VideoPreview1Click
//   RecordingHost::ShowVideoEditorModal -> ShowVideoEditorModal
//   VideoCutTimmer tick                  -> VideoCutTimmerTimer
#include <windows.h>

#include <memory>
#include <string>

#include "base/app_state.hpp"
#include "editor/editor_host.hpp"
#include "editor/video_cut.hpp"
#include "editor/video_prev_form_win.hpp"

namespace krv {

class VideoEditor {
 public:
  VideoEditor(AppState& state, EditorHost& host);
  ~VideoEditor();

  void VideoPreview1Click();
  void ShowVideoEditorModal();
  void VideoCutTimmerTimer();
  // The editor that is open, if any.
  TVideoPrevForm* VideoPrevForm() { return VideoPrevForm_; }

 private:
  void ShowEditor(bool afterRecording);
  void rkGlassButton1Click();
  void JvCreateProcess1ReadVideoCut(const std::string& s);
  void JvCreateProcess1TerminateVideoCut(uint32_t exitCode);
  void SetEditorCaption(const std::string& text);
  // User messages 2 and 3, owned by the editor window.
  void ShowCutMessage(int tip);
  static bool FileExists(const std::string& path);
  void CancelCut();
  void ShowWarning(HWND owner, const std::string& text);

  AppState& state_;
  EditorHost& host_;
  EditorRunState run_;
  TVideoPrevForm* VideoPrevForm_ = nullptr;
  CutRange cut_;
  std::string CutSourceFile;
  std::string CutOutputFile;
  bool cutRunning_ = false;
  ActivityScope cutActivity_;  // from the start of the cut encoder until its end
};

}  // namespace krv
