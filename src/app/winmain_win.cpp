// Program entry: single instance, then the main window and the message loop.
#include <windows.h>

#include <cwctype>
#include <string>

#include "base/diagnostics.hpp"
#include "app/delay_load_win.hpp"
#include "app/main_window_win.hpp"
#include "base/settings.hpp"
#include "platform/text_win.hpp"
#include "update/version_check_win.hpp"

namespace {

constexpr const wchar_t* kInstanceMutex = L"Korvane_SCREEN_RECORDER";

bool FirstArgumentIsSilent() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool silent = false;
  if (argv && argc > 1) {
    std::wstring a = argv[1];
    for (auto& c : a) c = static_cast<wchar_t>(std::towupper(c));
    silent = a == L"/SILENT";
  }
  LocalFree(argv);
  return silent;
}

HWND FindRunningInstanceWindow(const std::string& name) {
  return FindWindowW(krv::Widen(krv::RunningInstanceClassFor(name)).c_str(), nullptr);
}

// The running instance's answer; 0 when it could not be asked.
LRESULT SendRestoreRequest(HWND target) {
  if (!target) return 0;
  // WM_COPYDATA copies the command text into the receiving process.
  std::wstring text = krv::Widen(krv::kRestoreCommand);
  COPYDATASTRUCT cds{};
  cds.dwData = krv::kRestoreRequestMessage;
  cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  cds.lpData = text.data();
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 10000, &result))
    return 0;
  return static_cast<LRESULT>(result);
}

// Waits until the process that owns `window` has ended (bounded).
void WaitForProcessOf(HWND window, DWORD ms) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!pid) return;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return;
  WaitForSingleObject(process, ms);
  CloseHandle(process);
}

// False when another instance runs (it was asked to show itself); *mutex is then null. A
// running instance that is closing is waited for, so a start made during its exit is not lost.
bool AcquireInstance(HANDLE* mutex) {
  *mutex = nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE m = CreateMutexW(nullptr, TRUE, kInstanceMutex);
    const DWORD error = GetLastError();
    // An instance running elevated ("Run as administrator") holds a mutex this one may not
    // open: that is "already running" too, not "no other instance".
    const bool another = m ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
    if (!another) {
      *mutex = m;
      return true;
    }
    if (m) {
      ReleaseMutex(m);
      CloseHandle(m);
    }
    const HWND running = FindRunningInstanceWindow("main");
    if (attempt > 0 || SendRestoreRequest(running) != krv::kRestoreAnswerClosing) return false;
    // Finishing a recording may take the exit up to about 20 s.
    WaitForProcessOf(running, 30000);
  }
  return false;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  krv::InstallDelayLoadFailureHook();
  // Asks the version service before the single-instance test; a mandatory update ends the program here.
  if (krv::CheckForNewVersion(krv::kProgramTitle, krv::kProductCode, krv::kProgramVersion, krv::kProgramTitle)
          .endProgram)
    return 0;

  HANDLE mutex = nullptr;
  if (!AcquireInstance(&mutex)) return 0;

  int exitCode = 0;
  {
    krv::TKRV_SREC_Main main;
    if (!main.Create(FirstArgumentIsSilent())) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    exitCode = static_cast<int>(msg.wParam);
  }
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return exitCode;
}
