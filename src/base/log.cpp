/*
 * Appends stamped lines to a log file, opening and closing it for each line so that finished lines
 * have already left the program's buffers. The first enabled write empties the file; the path
 * therefore has to be set before it.
 */
#include "base/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace krv {

std::string FormatLogStamp(const TimeOfDay& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
  return buf;
}

TimeOfDay LocalTimeOfDay() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t tt = system_clock::to_time_t(now);
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes the result first and the time second, the reverse of localtime_r.
  localtime_s(&tm, &tt);
#else
  localtime_r(&tt, &tm);
#endif
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

void Logger::SetPath(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

void Logger::Write(const std::string& message) {
  if (!enabled_) return;
  try {
    const std::string stamp = FormatLogStamp(clock_ ? clock_() : LocalTimeOfDay());
    std::lock_guard lock(mutex_);
    if (firstWrite_) {
      firstWrite_ = false;
      // This stream closes at the end of the block, before the append stream below opens the same
      // file.
      std::ofstream truncate(path_, std::ios::binary | std::ios::trunc);
    }
    // Binary mode keeps the explicit "\r\n" from being expanded again on Windows.
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    if (!out) return;
    out << stamp << ": " << message << "\r\n";
  } catch (...) {
    // The log must never disturb the caller.
  }
}

Logger& TheLog() {
  static Logger log;
  return log;
}

void WriteLog(const std::string& message) { TheLog().Write(message); }

}  // namespace krv
