// Calls a function of a DLL that is not there, through the delay-load path the program uses for
// its system DLLs, with the program's failure hook installed. Argument: the log file. The
// message box it shows is read (printed on standard output) and closed from a second thread.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/delay_load_win.hpp"
#include "base/log.hpp"
#include "platform/text_win.hpp"

extern "C" __declspec(dllimport) int KrvAbsentFunction();

namespace {

BOOL CALLBACK PrintChildText(HWND child, LPARAM) {
  wchar_t text[1024] = {};
  if (GetWindowTextW(child, text, 1024) > 0) std::printf("%s\n", krv::Narrow(text).c_str());
  return TRUE;
}

void AnswerTheBox() {
  const DWORD pid = GetCurrentProcessId();
  for (int i = 0; i < 300; ++i) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(box, &owner);
      if (owner != pid || !IsWindowVisible(box)) continue;
      EnumChildWindows(box, PrintChildText, 0);
      std::fflush(stdout);
      PostMessageW(box, WM_CLOSE, 0, 0);
      return;
    }
    Sleep(100);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  krv::TheLog().SetPath(std::filesystem::path(argv[1]));
  krv::TheLog().SetEnabled(true);
  krv::InstallDelayLoadFailureHook();
  std::thread(AnswerTheBox).detach();
  const int r = KrvAbsentFunction();
  std::printf("the call returned %d\n", r);
  return 0;
}
