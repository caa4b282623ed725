// A plain top-level window that stands in for the editor's panel: prints its handle, and
// resizes its client area when asked on standard input ("size W H"), ends on "quit" or
// after two minutes.
//   hostwindow.exe X Y W H
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

HWND g_window;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

DWORD WINAPI ReadInput(void*) {
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    int w = 0, h = 0;
    if (std::sscanf(line, "size %d %d", &w, &h) == 2) {
      RECT r{0, 0, w, h};
      AdjustWindowRectEx(&r, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOOLWINDOW);
      SetWindowPos(g_window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (std::strncmp(line, "quit", 4) == 0) {
      PostMessageW(g_window, WM_CLOSE, 0, 0);
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: hostwindow X Y W H\n");
    return 2;
  }
  const int x = _wtoi(argv[1]), y = _wtoi(argv[2]), w = _wtoi(argv[3]), h = _wtoi(argv[4]);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvHostWindow";
  wc.hbrBackground = CreateSolidBrush(RGB(16, 16, 16));
  RegisterClassW(&wc);
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOOLWINDOW);
  g_window = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"host", WS_POPUP | WS_BORDER | WS_CLIPCHILDREN, x, y,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!g_window) return 1;
  ShowWindow(g_window, SW_SHOWNOACTIVATE);
  UpdateWindow(g_window);
  SetTimer(g_window, 1, 120000, nullptr);  // never outlive a test run
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_window)));
  std::fflush(stdout);
  CreateThread(nullptr, 0, ReadInput, nullptr, 0, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
