#pragma once
// What the video editor and the cut job need from the main window (TKRV_SREC_Main). Every
// call comes on the user-interface thread.
//
//  Translate(text)               the current language's text for an English key.
//  LoadLanguage(form, s, name)   re-captions a form from section s of the language file.
//  PumpMessages(ms)              WaitProcessingMessages.
//  MPlayerAddonFolder()          folder of ffmpeg.exe and mplayer.exe, no trailing backslash.
//  MainWindowHandle()            owner of the editor window.
//  SetVideoCutTimer(on)          VideoCutTimmer (100 ms); its tick calls VideoEditor::VideoCutTimmerTimer.
//  CutProcessRunner()            the one process runner shared with recordings (created on
//                                first use); null when it cannot be created.
//  CutState()                    the values user messages 2 and 3 show and set.
//  ShowMessageBox(text)          plain message box with the program title.
#include <cstdint>
#include <string>

#include "ui/messages.hpp"

namespace krv {

class Form;
class ProcessRunner;

class EditorHost {
 public:
  virtual ~EditorHost() = default;
  virtual std::string Translate(const std::string& english) = 0;
  virtual bool LoadLanguage(Form& form, const std::string& section, const std::string& name) = 0;
  virtual void PumpMessages(uint32_t ms) = 0;
  virtual std::string MPlayerAddonFolder() = 0;
  virtual uintptr_t MainWindowHandle() = 0;
  virtual void SetVideoCutTimer(bool enabled) = 0;
  virtual ProcessRunner* CutProcessRunner() = 0;
  virtual CutDialogState& CutState() = 0;
  virtual void ShowMessageBox(const std::string& text) = 0;
};

}  // namespace krv
