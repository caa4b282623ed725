// Program entry: single instance, then the main window and the message loop.
#include <windows.h>

#include <cwctype>
#include <string>

#include "base/diagnostics.hpp"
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

void SendRestoreRequest(HWND target) {
  if (!target) return;
  // WM_COPYDATA copies the command text into the receiving process.
  std::wstring text = krv::Widen(krv::kRestoreCommand);
  COPYDATASTRUCT cds{};
  cds.dwData = krv::kRestoreRequestMessage;
  cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  cds.lpData = text.data();
  DWORD_PTR result = 0;
  SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 10000, &result);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Asks the version service before the single-instance test; a mandatory update ends the program here.
  if (krv::CheckForNewVersion(krv::kProgramTitle, krv::kProductCode, krv::kProgramVersion, krv::kProgramTitle)
          .endProgram)
    return 0;

  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutex);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    SendRestoreRequest(FindRunningInstanceWindow("main"));
    return 0;
  }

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
