#pragma once
// An encoder child whose standard output (and, when asked, standard error) comes back on a
// pipe; standard input is the null device. Children inherit only their own pipe end and the
// null device, and belong to a kill-on-close job, so none outlives the player.
#include <functional>
#include <string>

#include "platform/handles_win.hpp"

namespace krv::player {

// A job whose processes end when its last handle closes: the player's one instance closes
// when the player ends, however it ends.
class ChildJob {
 public:
  ChildJob();
  HANDLE Handle() const { return job_.get(); }
  static ChildJob& Process();

 private:
  UniqueHandle job_;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Kill(); }

  bool Start(const std::wstring& commandLine, bool stderrToPipe, size_t pipeBuffer,
             ChildJob& job = ChildJob::Process());
  HANDLE Output() const { return out_.get(); }
  HANDLE Process() const { return process_.get(); }
  // Reads exactly `size` bytes; false at the end of the output, on a broken pipe or when the
  // read was cancelled.
  static bool ReadFull(HANDLE pipe, void* buffer, size_t size, size_t* got = nullptr);
  // Ends the child without waiting for it: a read of its output may still be in progress.
  void Terminate();
  // Terminate, then let go of the process and the pipe. Only once no thread reads the pipe.
  void Kill();
  // The system's error code of the last failed start.
  unsigned long LastError() const { return lastError_; }

 private:
  unsigned long lastError_ = 0;
  UniqueHandle process_;
  UniqueHandle out_;
};

// A thread that reads a child's pipe. Join breaks off a blocking read (and one about to
// begin) rather than wait for the child to close its end; the body sees its read fail and
// must return when its own stop flag is set.
class PipeThread {
 public:
  PipeThread() = default;
  PipeThread(const PipeThread&) = delete;
  PipeThread& operator=(const PipeThread&) = delete;
  ~PipeThread() { Join(); }
  bool Start(std::function<void()> body);
  void Join();
  bool Joinable() const { return static_cast<bool>(thread_); }

 private:
  static unsigned long __stdcall Entry(void* self);
  std::function<void()> body_;
  UniqueHandle thread_;
};

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace krv::player
