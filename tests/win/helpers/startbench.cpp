// Times one start of a window program: from CreateProcess until a top-level window of the
// given class is visible, then ends the program politely (WM_CLOSE, or a WM_COMMAND id) and
// waits for it, because a killed program delays Wine's next start.
//   startbench.exe CLASS close|COMMAND_ID EXE [ARGS...]
// Prints the milliseconds to the visible window and to the program's first wait for input in
// its message loop (its start-up work is over); exit code 0 when the program ended by itself.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring Quote(const wchar_t* s) { return std::wstring(L"\"") + s + L"\""; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: startbench CLASS close|COMMAND_ID EXE [ARGS...]\n");
    return 2;
  }
  std::wstring cmd = Quote(argv[3]);
  for (int i = 4; i < argc; ++i) cmd += L" " + Quote(argv[i]);
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  QueryPerformanceCounter(&t0);
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start: %lu\n", GetLastError());
    return 3;
  }
  HWND hwnd = nullptr;
  for (;;) {
    hwnd = FindWindowW(argv[1], nullptr);
    if (hwnd && IsWindowVisible(hwnd)) break;
    if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) {
      std::fprintf(stderr, "the program ended before its window showed\n");
      return 4;
    }
  }
  QueryPerformanceCounter(&t1);
  // Idle means its start-up work is done: the program waits in its message loop.
  WaitForInputIdle(pi.hProcess, 30000);
  LARGE_INTEGER t2;
  QueryPerformanceCounter(&t2);
  const auto ms = [&](const LARGE_INTEGER& t) { return (t.QuadPart - t0.QuadPart) * 1000.0 / freq.QuadPart; };
  std::printf("%.1f %.1f\n", ms(t1), ms(t2));
  std::fflush(stdout);
  // Let the start finish its work after the show before asking it to end.
  Sleep(300);
  if (std::wcscmp(argv[2], L"close") == 0)
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
  else
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(_wtoi(argv[2]), 0), 0);
  bool ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ended ? 0 : 5;
}
