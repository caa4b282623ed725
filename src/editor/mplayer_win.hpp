#pragma once
// TMPlayer as the editor hosts it: a native child panel whose handle the player draws into,
// the player process with its two pipes, the reader thread TProcessor, the waiter thread
// TClientWaitThread and the "Log player" / "Media properties" tool windows.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "editor/mplayer.hpp"
#include "platform/handles_win.hpp"
#include "widgets/form_win.hpp"

namespace krv {

class TfrmLog;
class TfrmProp;
// TProcessor's shared part: the thread and its owner both hold it, so the pipe is closed by
// whichever lets go last, never under a read in progress.
struct ProcessorState {
  PlayerOutputBuffer buffer;
  UniqueHandle pipe;  // hPipe
  std::atomic<bool> stop{false};
};

inline constexpr COLORREF kPlayerPanelColour = RGB(16, 16, 16);

// TProcessor: reads the player's output into the shared buffer on a thread of its own.
class PlayerOutputReader {
 public:
  PlayerOutputReader(std::shared_ptr<ProcessorState> state, UniqueHandle pipe);
  ~PlayerOutputReader();
  PlayerOutputReader(const PlayerOutputReader&) = delete;
  PlayerOutputReader& operator=(const PlayerOutputReader&) = delete;
  // Returns once the thread no longer reads: after it saw the end of the output, or after
  // `graceMs` and a cancelled read. The pipe closes with the last owner of the state.
  void Stop(uint32_t graceMs);
  bool Running() const;

 private:
  std::shared_ptr<ProcessorState> state_;
  UniqueHandle thread_;
};

class MPlayerWin : public Form, private MPlayerPlatform {
 public:
  // The panel covers the client area of `host` (the editor's IPanel). It is a window of its
  // own owned by the editor, not a child: under Wine another process can draw only into
  // windows that have their own X window. Hidden until Show.
  MPlayerWin(HWND host, const std::string& mplayerPath);
  ~MPlayerWin() override;

  TMPlayer& Player() { return player_; }
  // Mouse events of the panel, for the editor (client coordinates of the panel).
  std::function<void()> OnDblClick;
  std::function<void()> OnMouseDown;
  std::function<void()> OnMouseMove;

  // Covers the host's client area again (alClient); call when the host moved or resized.
  void FillParent();
  void Show();
  void SetLogVisible(bool visible);
  bool LogVisible() const;
  void SetMediaPropListVisible(bool visible);

 protected:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  // MPlayerPlatform
  bool FileExists(const std::string& path) override;
  uint32_t TickCount() override { return GetTickCount(); }
  void SleepAndPump(uint32_t ms) override;
  uintptr_t PanelHandle() override { return reinterpret_cast<uintptr_t>(hwnd_); }
  bool OnSecondaryMonitor() override;
  std::string OsdFontPath() override;
  bool StartProcess(const std::string& commandLine, const std::string& currentDirectory) override;
  bool InputOpen() override { return static_cast<bool>(writePipe_); }
  void WriteInput(const std::string& utf8) override;
  bool ExtractLine(std::string& line) override;
  void KillProcess() override;
  bool WaitProcess(uint32_t ms) override;
  void EndRun() override;
  void LogAdd(const std::string& line) override;
  void UpdateProps(const TMediaPropList& list) override;
  void ApplyFullScreen(bool on) override;
  void RepaintPanel() override;
  void StopReader(uint32_t graceMs);

  TMPlayer player_;
  std::unique_ptr<TfrmLog> log_;
  std::unique_ptr<TfrmProp> props_;
  UniqueHandle process_;
  UniqueHandle writePipe_;
  std::shared_ptr<ProcessorState> processor_;
  std::unique_ptr<PlayerOutputReader> reader_;
  uint32_t run_ = 0;
  HWND host_ = nullptr;
  bool fullScreen_ = false;
};

}  // namespace krv
