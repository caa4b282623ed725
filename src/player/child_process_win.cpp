#include "player/child_process_win.hpp"

#include <vector>

#include "platform/spawn_win.hpp"

namespace krv::player {

std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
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
  Kill();
  UniqueHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.put(), writeEnd.put(), nullptr, static_cast<DWORD>(pipeBuffer))) {
    lastError_ = GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr));
  SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  // Only these two handles go to the child: not the player's standard handles (the editor's
  // pipe ends), not another child's pipe.
  HANDLE inherit[2] = {writeEnd.get(), nul.get()};
  SIZE_T attrSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<char> attrBuffer(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuffer.data());
  const bool haveList = attrSize && InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) &&
                        UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                  nul ? sizeof inherit : sizeof inherit[0], nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = haveList ? sizeof si : sizeof si.StartupInfo;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = writeEnd.get();
  si.StartupInfo.hStdError = stderrToPipe ? writeEnd.get() : nul.get();
  if (haveList) si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back(L'\0');
  // Suspended until it is in the job, so nothing it starts escapes the job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL ok = CreateProcessRetrying(cmd.data(), TRUE, flags, nullptr, &si.StartupInfo, &pi);
  lastError_ = ok ? 0 : GetLastError();
  if (haveList) DeleteProcThreadAttributeList(attrs);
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
    CancelSynchronousIo(thread_.get());
    WaitForSingleObject(thread_.get(), 5);
  }
  thread_.reset();
  body_ = nullptr;
}

}  // namespace krv::player
