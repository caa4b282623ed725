/*
 * Runs a child process with its output on a pipe, reads that pipe, and shuts down both the child
 * and the thread that reads it. Start makes the pipe, creates the child suspended, puts it in the
 * job and only then lets it run, keeping the read end in out_. While a PipeThread reads that end,
 * stopping takes an order: Terminate, then Join, then Kill, because Kill closes the handle the
 * read is using. Widen and Narrow convert between UTF-8 and UTF-16 for the wide Windows calls.
 */
#include "player/child_process_win.hpp"

#include <vector>

#include "platform/spawn_win.hpp"

namespace krv::player {

std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call only measures. An explicit length is passed, so n counts no terminator: "é",
  // two bytes in UTF-8, gives n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

ChildJob::ChildJob() : job_(CreateJobObjectW(nullptr, nullptr)) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_) SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

ChildJob& ChildJob::Process() {
  static ChildJob job;
  return job;
}

bool ChildProcess::Start(const std::wstring& commandLine, bool stderrToPipe, size_t pipeBuffer, ChildJob& job) {
  // A restart drops the previous child and its pipe, so Kill's rule holds here too: no thread may
  // still be reading the old output.
  Kill();
  UniqueHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.put(), writeEnd.put(), nullptr, static_cast<DWORD>(pipeBuffer))) {
    lastError_ = GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr));
  // The pipe was made without inheritable handles; only the write end is opened up, so the child
  // never holds the read end.
  SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.get();
  si.hStdOutput = writeEnd.get();
  si.hStdError = stderrToPipe ? writeEnd.get() : nul.get();
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back(L'\0');
  // Only these go to the child: not the player's standard handles (the editor's pipe ends),
  // not another child's pipe. Suspended until it is in the job, so nothing it starts escapes.
  const BOOL ok = CreateProcessInheriting(cmd.data(), {writeEnd.get(), nul.get()}, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                          nullptr, &si, &pi);
  // The code is fetched before writeEnd is closed, since a later system call may overwrite it.
  lastError_ = ok ? 0 : GetLastError();
  // The parent's copy of the write end has to go: while one is open, reads do not report the end
  // of the output even after the child has exited.
  writeEnd.reset();
  if (!ok) return false;
  if (job.Handle()) AssignProcessToJobObject(job.Handle(), pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  process_.reset(pi.hProcess);
  out_ = std::move(readEnd);
  return true;
}

bool ChildProcess::ReadFull(HANDLE pipe, void* buffer, size_t size, size_t* got) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1 << 20));
    // A pipe may hand over fewer bytes than asked, so the loop goes on until `size` is reached; on
    // an early end, `got` still tells how many bytes are valid.
    if (!ReadFile(pipe, p + done, want, &n, nullptr) || n == 0) break;
    done += n;
  }
  if (got) *got = done;
  return done == size;
}

void ChildProcess::Terminate() {
  if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1);
}

void ChildProcess::Kill() {
  Terminate();
  out_.reset();
  process_.reset();
}

bool PipeThread::Start(std::function<void()> body) {
  // The old thread runs body_ in place, so it must have ended before body_ is replaced.
  Join();
  body_ = std::move(body);
  thread_.reset(CreateThread(nullptr, 0, Entry, this, 0, nullptr));
  return static_cast<bool>(thread_);
}

unsigned long __stdcall PipeThread::Entry(void* self) {
  static_cast<PipeThread*>(self)->body_();
  return 0;
}

void PipeThread::Join() {
  if (!thread_) return;
  // A cancel reaches only a read in progress; the body may be just about to begin one.
  while (WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) {
    // Repeated every 5 ms, because a cancel that finds no read in progress has no effect on the
    // next one.
    CancelSynchronousIo(thread_.get());
    WaitForSingleObject(thread_.get(), 5);
  }
  thread_.reset();
  body_ = nullptr;
}

}  // namespace krv::player
