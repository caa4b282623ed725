#pragma once
// Platform services of the recording flow besides the main window: files, clock, timers, the
// recording frame, the encoder runner, the silence keeper, click sounds and device checks.
// The Windows implementation lives in recorder_win; tests use fakes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/process_runner.hpp"
#include "recording/encoder_command.hpp"
#include "selection/display.hpp"

namespace krv {

// The recording frame TFrameSelectForm: a borderless, topmost, colour-keyed window around the
// captured area, with the dotted outline Shape1, the countdown label JvLabel1 and the banner
// JvLabel2.
class RecordingFrameView {
 public:
  virtual ~RecordingFrameView() = default;
  virtual void SetBounds(const Rect& bounds) = 0;
  virtual Rect Bounds() = 0;
  virtual void SetBanner(bool visible, const std::string& text) = 0;
  virtual void SetOutlineVisible(bool visible) = 0;
  // Shows JvLabel1 with `text`, centred in the frame.
  virtual void ShowCountdownLabel(const std::string& text) = 0;
  virtual void HideCountdownLabel() = 0;
  // On: colour keying off and the light grey veil; off: grey with colour keying on.
  virtual void SetVeil(bool on) = 0;
  virtual void SetBlend(bool on, uint8_t alpha) = 0;
  virtual void ShowNoActivate() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() = 0;
  // False when the window could not be made: nothing can be recorded then.
  virtual bool Exists() { return true; }
};

// The recording frame's timers: the countdown tick Banner_timer and the one-shot clickFIX;
// StopGuard bounds the wait for an encoder that was asked to stop.
enum class RecordingTimer { Banner, ClickFix, StopGuard };

class RecordingServices {
 public:
  virtual ~RecordingServices() = default;

  virtual void Log(const std::string& line) = 0;
  // This program's process id: the screen source ends its stream when that process is gone.
  virtual uint32_t ProcessId() = 0;
  // Files of a recording made of parts (paths as the program writes them).
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  virtual bool WriteTextFile(const std::string& path, const std::string& text) = 0;
  virtual std::optional<std::string> ReadTextFile(const std::string& path) = 0;
  // Up to `size` bytes at `offset` (fewer at the end of the file); nullopt when it can't be read.
  virtual std::optional<std::string> ReadFileRange(const std::string& path, uint64_t offset, size_t size) = 0;
  // Full paths of the files in `folder` whose names end with `suffix`.
  virtual std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix) = 0;
  // This process's start stamp (ProcessStartStamp of its creation time).
  virtual uint32_t ProcessStartStamp() = 0;
  virtual LocalDateTime Now() = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool ForceDirectories(const std::string& path) = 0;
  virtual bool AudioDeviceExists(const std::string& id) = 0;
  virtual std::vector<DisplayInfo> Displays() = 0;

  // One-shot or periodic timers; starting a running timer restarts it with the new interval.
  virtual void StartTimer(RecordingTimer timer, uint32_t ms) = 0;
  virtual void StopTimer(RecordingTimer timer) = 0;

  virtual RecordingFrameView& Frame() = 0;
  // A left double click at (1, 0) with the left button flag, sent synchronously.
  virtual void SendDoubleClick(uintptr_t window) = 0;

  // The one process runner, created on first use; null when it cannot be created.
  virtual ProcessRunner* CreateRunner() = 0;
  // The runner if it was created already.
  virtual ProcessRunner* Runner() = 0;

  virtual void StartSilenceKeeper() = 0;
  virtual void RequestSilenceStop() = 0;
  virtual bool InstallClickHook(int soundNumber) = 0;
  virtual void RemoveClickHook() = 0;
};

}  // namespace krv
