/*
 * Runs an external player process and gives it a panel window laid over the host's client area.
 * StartProcess opens two pipes and numbers the run; one thread moves the player's output into a
 * shared buffer, another waits for the process to end and posts a message to the panel.
 * ExtractLine takes lines from that buffer, and HandleMessage passes the end on to player_ if the
 * run number is still current. EndRun closes the run's handles but leaves the buffer, which lasts
 * until the next StartProcess replaces it.
 */
#include "editor/mplayer_win.hpp"

#include <windowsx.h>

#include <atomic>
#include <vector>

#include "base/diagnostics_win.hpp"
#include "editor/player_tools_win.hpp"
#include "platform/spawn_win.hpp"
#include "platform/text_win.hpp"

namespace krv {

namespace {

// Posted to the panel with the run number in wParam, so that an end can be matched to its run.
constexpr UINT kProcessEndedMessage = WM_APP + 0x31;

// TProcessor's thread body: chunks of up to 1024 bytes until the pipe breaks or is empty, or
// the owner stops it.
DWORD WINAPI ProcessorThread(void* param) {
  // The parameter is a heap copy of the shared_ptr, since a raw pointer could not carry a share of
  // the ownership. Moving it to a local keeps the state and its pipe alive until this function
  // returns.
  auto* holder = static_cast<std::shared_ptr<ProcessorState>*>(param);
  std::shared_ptr<ProcessorState> state = std::move(*holder);
  delete holder;
  // One byte more than is ever read, for the terminator written at buffer[got].
  char buffer[1025];
  while (!state->stop) {
    DWORD got = 0;
    // Blocks until data comes. It fails once all write ends are closed or the read is cancelled,
    // and either ends the thread.
    if (!ReadFile(state->pipe.get(), buffer, 1024, &got, nullptr) || got == 0) break;
    buffer[got] = '\0';
    state->buffer.Append(buffer, got);
  }
  return 0;
}

// TClientWaitThread: waits for the process (a null handle returns at once) and hands the end
// of the run to the panel's thread.
struct WaitParams {
  HANDLE process;  // owned by the thread
  HWND panel;
  uint32_t run;
};

DWORD WINAPI ClientWaitThread(void* param) {
  auto* p = static_cast<WaitParams*>(param);
  if (p->process) {
    WaitForSingleObject(p->process, INFINITE);
    CloseHandle(p->process);
  }
  // Posted rather than called, so that the end is handled on the thread that owns the panel.
  PostMessageW(p->panel, kProcessEndedMessage, p->run, 0);
  delete p;
  return 0;
}

}  // namespace

MPlayerWin::MPlayerWin(HWND host, const std::string& mplayerPath) : player_(*this, mplayerPath), host_(host) {
  static HBRUSH background = CreateSolidBrush(kPlayerPanelColour);
  CreateForm(L"TMPlayer", L"", WS_POPUP | WS_CLIPSIBLINGS, 0, 0, 0, 0, 0, GetAncestor(host, GA_ROOT), nullptr, nullptr,
             background);
  log_ = std::make_unique<TfrmLog>();
  props_ = std::make_unique<TfrmProp>();
  FillParent();
  // This tick drives player_ twice a second for as long as the panel exists.
  AddTimer("FTimer", 500, [this] { player_.TimerTick(); }).SetEnabled(true);
}

MPlayerWin::~MPlayerWin() {
  // Ending the process first closes its end of the output pipe, which usually lets the reader
  // finish without a cancel.
  KillProcess();
  StopReader(0);
}

PlayerOutputReader::PlayerOutputReader(std::shared_ptr<ProcessorState> state, UniqueHandle pipe)
    : state_(std::move(state)) {
  // The pipe must be in the state before the thread starts, because the thread reads from it at
  // once.
  state_->pipe = std::move(pipe);
  auto* holder = new std::shared_ptr<ProcessorState>(state_);
  thread_.reset(CreateThread(nullptr, 0, ProcessorThread, holder, 0, nullptr));
  // The thread frees the holder itself; if it was never created, that falls to this side.
  if (!thread_) delete holder;
}

PlayerOutputReader::~PlayerOutputReader() { Stop(0); }

bool PlayerOutputReader::Running() const {
  // A wait of zero only polls: WAIT_TIMEOUT means that the thread has not ended.
  return thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT;
}

void PlayerOutputReader::Stop(uint32_t graceMs) {
  if (!thread_) return;
  // What the player printed before it ended is still in the pipe: let the reader take it.
  if (graceMs) WaitForSingleObject(thread_.get(), graceMs);
  // Set before the cancels, so that a thread between two reads leaves its loop instead of starting
  // another.
  state_->stop = true;
  // A cancel reaches only a read in progress; the thread may be just about to begin one.
  for (int i = 0; i < 400 && Running(); ++i) {
    CancelSynchronousIo(thread_.get());
    WaitForSingleObject(thread_.get(), 5);
  }
  // The loop gives up after 400 waits of 5 ms, about 2 seconds. A thread still running then has
  // its own share of the state, so dropping the handle takes nothing away from it.
  thread_.reset();
}

void MPlayerWin::StopReader(uint32_t graceMs) {
  if (reader_) reader_->Stop(graceMs);
  reader_.reset();
}

void MPlayerWin::FillParent() {
  // Keeps a host resize from shrinking the panel while it covers the screen.
  if (fullScreen_) return;
  RECT rc{};
  GetClientRect(host_, &rc);
  // The panel is a popup, so it needs screen coordinates; the count of 2 converts both corners of
  // the rectangle.
  MapWindowPoints(host_, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  SetWindowPos(hwnd_, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void MPlayerWin::Show() {
  FillParent();
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

void MPlayerWin::SetLogVisible(bool visible) { log_->ShowCentred(visible); }
bool MPlayerWin::LogVisible() const { return IsWindowVisible(log_->Handle()); }
void MPlayerWin::SetMediaPropListVisible(bool visible) { props_->ShowCentred(visible); }

bool MPlayerWin::FileExists(const std::string& path) {
  const DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Handlers run inside this call, among them timer ticks and kProcessEndedMessage, so callers must
// expect the run to change under them.
void MPlayerWin::SleepAndPump(uint32_t ms) {
  Sleep(ms);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Put back for the outer message loop, which would otherwise never see the quit.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

namespace {

BOOL CALLBACK CollectMonitor(HMONITOR m, HDC, LPRECT, LPARAM lp) {
  reinterpret_cast<std::vector<HMONITOR>*>(lp)->push_back(m);
  return TRUE;
}

}  // namespace

// True only if the host's monitor is not the primary one and is not first in the enumeration. A
// window that lies on no monitor counts as being on the first.
bool MPlayerWin::OnSecondaryMonitor() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  HMONITOR m = MonitorFromWindow(GetAncestor(host_, GA_ROOT), MONITOR_DEFAULTTONULL);
  if (!m && !monitors.empty()) m = monitors.front();
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!m || !GetMonitorInfoW(m, &mi) || (mi.dwFlags & MONITORINFOF_PRIMARY)) return false;
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i] == m) return i > 0;
  return false;
}

std::string MPlayerWin::OsdFontPath() {
  wchar_t buf[260] = {};
  const UINT n = GetWindowsDirectoryW(buf, 260);
  // On failure n is 0, and for a short buffer it is the size needed; both give an empty directory
  // and so a relative path.
  std::wstring dir(buf, n < 260 ? n : 0);
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  return Narrow(dir) + "Fonts\\Arial.ttf";
}

bool MPlayerWin::StartProcess(const std::string& commandLine, const std::string& currentDirectory) {
  // Comes first so that an end message still queued from the run before no longer matches: if run
  // 4's message waits while run_ becomes 5, HandleMessage drops it.
  ++run_;
  process_.reset();
  writePipe_.reset();
  StopReader(0);
  processor_ = std::make_shared<ProcessorState>();
  // The child's ends are inheritable; ours are not, so no other child of this program (an
  // encoder started meanwhile) keeps the player's pipes open.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle childOut, childIn, readEnd, writeEnd;
  bool pipes = CreatePipe(readEnd.put(), childOut.put(), &sa, 0) && CreatePipe(childIn.put(), writeEnd.put(), &sa, 0);
  if (pipes) {
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, 0);
  }
  PROCESS_INFORMATION pi{};
  BOOL ok = FALSE;
  if (pipes) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn.get();
    si.hStdOutput = childOut.get();
    si.hStdError = childOut.get();
    std::wstring cmd = Widen(commandLine);
    cmd.push_back(L'\0');
    const std::wstring dir = Widen(currentDirectory);
    // The player inherits its two pipe ends only, not a pipe of a cut the program runs meanwhile.
    ok = CreateProcessInheriting(cmd.data(), {childIn.get(), childOut.get()}, DETACHED_PROCESS,
                                 dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  }
  // Our copies of the child's ends must go, or the output pipe would stay open after the player
  // ended and the reader would never see it break.
  childOut.reset();
  childIn.reset();
  HANDLE waitHandle = nullptr;
  if (ok) {
    CloseHandle(pi.hThread);
    process_.reset(pi.hProcess);
    // The waiter gets a handle of its own, so process_ can be reset while it still waits.
    DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &waitHandle, SYNCHRONIZE, FALSE, 0);
    writePipe_ = std::move(writeEnd);
    reader_ = std::make_unique<PlayerOutputReader>(processor_, std::move(readEnd));
  }
  // Also done after a failed start: the null handle makes the waiter post at once, so a false
  // return is still followed by an end message.
  auto* wp = new WaitParams{waitHandle, hwnd_, run_};
  HANDLE waiter = CreateThread(nullptr, 0, ClientWaitThread, wp, 0, nullptr);
  if (waiter) {
    CloseHandle(waiter);
  } else {
    if (waitHandle) CloseHandle(waitHandle);
    delete wp;
    PostMessageW(hwnd_, kProcessEndedMessage, run_, 0);
  }
  return ok != FALSE;
}

// Needs InputOpen. Adds no line end, and can block while the pipe is full.
void MPlayerWin::WriteInput(const std::string& utf8) {
  const std::string bytes = ToAnsi(utf8);
  DWORD written = 0;
  WriteFile(writePipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Also works after EndRun, for lines still buffered. A line that is valid UTF-8 is kept as it is;
// others are converted from the ANSI code page.
bool MPlayerWin::ExtractLine(std::string& line) {
  if (!processor_ || !processor_->buffer.ExtractData(line)) return false;
  if (!IsUtf8(line)) line = FromAnsi(line);
  return true;
}

// Keeps process_, so WaitProcess can still wait for the end; the waiter thread reports it as
// usual.
void MPlayerWin::KillProcess() {
  if (process_) TerminateProcess(process_.get(), 0xFFFFFFFF);
}

// With no process there is nothing to wait for, which counts as ended.
bool MPlayerWin::WaitProcess(uint32_t ms) {
  return !process_ || WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0;
}

void MPlayerWin::EndRun() {
  writePipe_.reset();
  // A grandchild of the player may still hold the output pipe open: after a short grace the
  // read is broken off. The buffer keeps what arrived, for the following ticks.
  StopReader(100);
  process_.reset();
}

void MPlayerWin::LogAdd(const std::string& line) { log_->Add(line); }
void MPlayerWin::UpdateProps(const TMediaPropList& list) { props_->UpdateProps(list); }

void MPlayerWin::ApplyFullScreen(bool on) {
  if (on == fullScreen_) return;
  if (on) {
    HMONITOR m = MonitorFromWindow(GetAncestor(host_, GA_ROOT), MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(m, &mi);
    fullScreen_ = true;
    SetWindowPos(hwnd_, HWND_TOPMOST, mi.rcMonitor.left, mi.rcMonitor.top, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN), SWP_SHOWWINDOW);
    SetFocus(hwnd_);
  } else {
    // Must be cleared before FillParent, which returns early while it is set. FillParent also
    // leaves the z-order alone, so the topmost state is dropped separately.
    fullScreen_ = false;
    SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    FillParent();
  }
}

void MPlayerWin::RepaintPanel() { RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

bool MPlayerWin::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case kProcessEndedMessage:
      if (static_cast<uint32_t>(wp) == run_) {
        // An exception must not unwind through the window procedure into system code.
        try {
          player_.ProcessEnded();
        } catch (...) {
        }
      }
      return true;
    case WM_LBUTTONDBLCLK:
      if (OnDblClick) OnDblClick();
      return true;
    case WM_LBUTTONDOWN:
      if (OnMouseDown) OnMouseDown();
      return true;
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove();
      return false;
    case WM_GETDLGCODE:
      *result = DLGC_WANTCHARS;
      return true;
    case WM_CHAR:
      return player_.DialogChar(static_cast<int>(wp));
    // The mouse position comes in client coordinates, while WM_CONTEXTMENU carries screen
    // coordinates.
    case WM_RBUTTONUP: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hwnd_, &pt);
      SendMessageW(GetAncestor(host_, GA_ROOT), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd_), MAKELPARAM(pt.x, pt.y));
      return true;
    }
    case WM_MOUSEACTIVATE:
      // A click on the video activates the editor, not the panel.
      *result = MA_NOACTIVATE;
      SetForegroundWindow(GetAncestor(host_, GA_ROOT));
      return true;
  }
  return false;
}

}  // namespace krv
