#pragma once
// An encoder child whose standard output (and, when asked, standard error) comes back on a
// pipe; standard input is the null device.
#include <string>

#include "platform/handles_win.hpp"

namespace krv::player {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Kill(); }

  // Creation happens on one thread only: the child's pipe end is inheritable just for the
  // moment of creation, so a second child never holds the first one's pipe open.
  bool Start(const std::wstring& commandLine, bool stderrToPipe, size_t pipeBuffer);
  HANDLE Output() const { return out_.get(); }
  HANDLE Process() const { return process_.get(); }
  // Reads exactly `size` bytes; false at the end of the output or on a broken pipe.
  static bool ReadFull(HANDLE pipe, void* buffer, size_t size, size_t* got = nullptr);
  void Kill();
  // The system's error code of the last failed start.
  unsigned long LastError() const { return lastError_; }

 private:
  unsigned long lastError_ = 0;
  UniqueHandle process_;
  UniqueHandle out_;
};

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace krv::player
