/*
 * Starts a console program with pipes as its standard handles and carries its output to the thread
 * that created the runner. Run creates the pipes and the process; a reader thread then posts the
 * output as messages to a message-only window, whose procedure passes them to OnChunk and OnEnd,
 * and these call the handlers. The thread touches no member of the runner, so the state needs no
 * lock while the methods are called on the creating thread. Posted messages keep their order,
 * which puts the end event after the last chunk.
 */
#include <windows.h>

#include <thread>

#include "platform/handles_win.hpp"
#include "platform/process_runner.hpp"
#include "platform/spawn_win.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

constexpr UINT kChunkMessage = WM_APP + 0x310;
constexpr UINT kEndMessage = WM_APP + 0x311;
constexpr const wchar_t* kWindowClass = L"KrvProcessRunnerWindow";

// The system allocates the message buffer, hence LocalFree. Code 2 gives "System Error.  Code:
// 2.", a line break and the system's text; for a code without text nothing follows the line break.
std::string SystemErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = buf ? Narrow(buf) : std::string();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + text;
}

class Win32ProcessRunner : public ProcessRunner {
 public:
  Win32ProcessRunner() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The class belongs to the process, so a second runner finds it registered and skips this.
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClass, &wc)) {
      wc.lpfnWndProc = &Win32ProcessRunner::WndProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kWindowClass;
      RegisterClassExW(&wc);
    }
    // Output reaches the creating (UI) thread through this window's queue.
    hwnd_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // Must run on the creating thread, because PeekMessageW and DestroyWindow work on the calling
  // thread's own windows. The program is ended before the join, as the reader stays in ReadFile
  // while the pipe is open.
  ~Win32ProcessRunner() override {
    if (running_ && process_) TerminateProcess(process_.get(), 1);
    if (reader_.joinable()) reader_.join();
    if (hwnd_) {
      // Chunks posted but never delivered own their text.
      MSG msg;
      while (PeekMessageW(&msg, hwnd_, kChunkMessage, kChunkMessage, PM_REMOVE))
        delete reinterpret_cast<std::string*>(msg.lParam);
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  bool Valid() const { return hwnd_ != nullptr; }

  bool Run(const Options& options, ReadHandler onRead, TerminateHandler onTerminate, std::string* error) override {
    auto fail = [error](const std::string& text) {
      if (error) *error = text;
      return false;
    };
    if (running_) return fail("A process is already running.");

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    UniqueHandle outRead, outWrite, inRead, inWrite;
    if (!CreatePipe(outRead.put(), outWrite.put(), &sa, 0) || !CreatePipe(inRead.put(), inWrite.put(), &sa, 0))
      return fail(SystemErrorText(GetLastError()));
    // Only the child's ends are inherited.
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    // This matters when CreateProcessInheriting falls back to plain inheritance: a child holding
    // the write end of its own input would see no end of file there.
    SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = options.hideWindow ? SW_HIDE : SW_SHOWNORMAL;
    si.hStdInput = inRead.get();
    si.hStdOutput = outWrite.get();
    si.hStdError = outWrite.get();
    DWORD flags = options.idlePriority ? IDLE_PRIORITY_CLASS : 0;
    if (options.hideWindow) flags |= CREATE_NO_WINDOW;
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring cmd = Widen(options.commandLine);
    const std::wstring dir = Widen(options.currentDirectory);
    PROCESS_INFORMATION pi{};
    // The child gets its two pipe ends and nothing else: not the program's own files, keys or
    // other children's pipes that happen to be inheritable.
    if (!CreateProcessInheriting(cmd.data(), {inRead.get(), outWrite.get()}, flags, dir.empty() ? nullptr : dir.c_str(),
                                 &si, &pi))
      return fail(SystemErrorText(GetLastError()));
    UniqueHandle process(pi.hProcess);
    CloseHandle(pi.hThread);
    // Wine ignores the priority class given at creation; setting it afterwards works.
    if (options.idlePriority) SetPriorityClass(process.get(), IDLE_PRIORITY_CLASS);

    // The reader gets a process handle of its own to wait on and close, apart from process_.
    HANDLE waitHandle = nullptr;
    DuplicateHandle(GetCurrentProcess(), process.get(), GetCurrentProcess(), &waitHandle, SYNCHRONIZE | PROCESS_QUERY_INFORMATION,
                    FALSE, 0);
    // The child has its own copies now. While this write end stayed open here, the pipe would not
    // break and the reader's loop would not end.
    outWrite.reset();
    inRead.reset();

    process_ = std::move(process);
    stdin_ = std::move(inWrite);
    onRead_ = std::move(onRead);
    onTerminate_ = std::move(onTerminate);
    assembler_.Reset();
    running_ = true;
    // Messages carry this number, and OnChunk and OnEnd drop those whose number is not the current
    // one.
    const uint64_t run = ++runId_;
    reader_ = std::thread(&Win32ProcessRunner::ReadOutput, hwnd_, run, outRead.release(), waitHandle);
    return true;
  }

  bool Write(const std::string& text) override {
    if (!running_ || !stdin_) return false;
    DWORD written = 0;
    return WriteFile(stdin_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  }

  void Terminate() override {
    if (running_ && process_) TerminateProcess(process_.get(), 1);
  }

  bool Running() const override { return running_; }
  bool HasExited() const override {
    // The zero timeout makes this a poll that does not block.
    return running_ && process_ && WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
  }

 private:
  // Reader thread: posts each chunk, then the exit code once the pipe and the process ended.
  static void ReadOutput(HWND target, uint64_t run, HANDLE pipe, HANDLE process) {
    UniqueHandle pipeOwner(pipe), processOwner(process);
    char buf[kChunkSize];
    DWORD got = 0;
    // A zero-byte read (the child wrote nothing) is no end: only a broken pipe ends the output.
    while (ReadFile(pipe, buf, sizeof buf, &got, nullptr)) {
      if (got == 0) continue;
      auto* chunk = new std::string(buf, got);
      // A posted chunk belongs to the window procedure; when posting fails it is still owned here.
      if (!PostMessageW(target, kChunkMessage, static_cast<WPARAM>(run), reinterpret_cast<LPARAM>(chunk))) delete chunk;
    }
    DWORD code = 0;
    if (process) {
      WaitForSingleObject(process, INFINITE);
      GetExitCodeProcess(process, &code);
    }
    PostMessageW(target, kEndMessage, static_cast<WPARAM>(run), static_cast<LPARAM>(code));
  }

  void OnChunk(uint64_t run, std::unique_ptr<std::string> chunk) {
    if (run != runId_ || !running_) return;
    // The copy keeps the handler callable if it pumps messages and OnEnd clears onRead_ meanwhile.
    const ReadHandler handler = onRead_;
    for (const auto& line : assembler_.Feed(*chunk))
      if (handler) handler(line.text, line.startsOnNewLine);
  }

  void OnEnd(uint64_t run, uint32_t code) {
    if (run != runId_ || !running_) return;
    // The end message is the reader's last act, so this join is short. Were the thread left
    // joinable, the next Run's assignment to reader_ would terminate the program.
    if (reader_.joinable()) reader_.join();
    running_ = false;
    stdin_.reset();
    process_.reset();
    onRead_ = nullptr;
    // The handler may start the next run (a cut from the editor it opens).
    const TerminateHandler handler = std::move(onTerminate_);
    onTerminate_ = nullptr;
    if (handler) handler(code);
  }

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Win32ProcessRunner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == kChunkMessage) {
      // Ownership is taken first, so the text is freed even when there is no runner or the chunk
      // is dropped.
      std::unique_ptr<std::string> chunk(reinterpret_cast<std::string*>(lp));
      // Exceptions must not leave a callback that the system called.
      try {
        if (self) self->OnChunk(static_cast<uint64_t>(wp), std::move(chunk));
      } catch (...) {
      }
      return 0;
    }
    if (msg == kEndMessage) {
      try {
        if (self) self->OnEnd(static_cast<uint64_t>(wp), static_cast<uint32_t>(lp));
      } catch (...) {
      }
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
  bool running_ = false;
  uint64_t runId_ = 0;
  UniqueHandle process_, stdin_;
  std::thread reader_;
  ConsoleLineAssembler assembler_;
  ReadHandler onRead_;
  TerminateHandler onTerminate_;
};

}  // namespace

// Gives nullptr when the window could not be created, since no output or end event could arrive
// without it.
std::unique_ptr<ProcessRunner> MakeProcessRunner() {
  auto runner = std::make_unique<Win32ProcessRunner>();
  if (!runner->Valid()) return nullptr;
  return runner;
}

}  // namespace krv
