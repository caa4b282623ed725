#pragma once
// Diagnostic log beside the executable: one line per call, "H:MM:SS.mmm: message".
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace krv {

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "9:05:03.042" style stamp: hour without a leading zero, the rest zero-padded.
std::string FormatLogStamp(const TimeOfDay& t);

class Logger {
 public:
  using ClockFn = std::function<TimeOfDay()>;

  // Fixed for the run once main-window creation has read it.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  void SetPath(std::filesystem::path path);
  void SetClock(ClockFn clock) { clock_ = std::move(clock); }

  // Never fails towards the caller; a line that cannot be written is lost.
  void Write(const std::string& message);

 private:
  bool enabled_ = false;
  bool firstWrite_ = true;
  std::filesystem::path path_;
  ClockFn clock_;
  std::mutex mutex_;
};

// The process-wide log used by WriteLog.
Logger& TheLog();
void WriteLog(const std::string& message);

// Local time of day from the system clock.
TimeOfDay LocalTimeOfDay();

}  // namespace krv
