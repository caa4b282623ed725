// Shows a borderless top-most window painted in four known colour quadrants (red, green /
// blue, white), prints its handle and, when asked, moves it after a delay. Used to check
// what a screen capture sees.
//   patternwindow.exe X Y W H [MOVE_AFTER_MS X2 Y2]
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// Paints the four quadrants and acts on two timers that wmain sets: timer 1 moves the window once,
// timer 2 ends the program. The move's destination travels as a pointer in the window's user data,
// which wmain stores before it starts timer 1. Ending goes through DestroyWindow, whose WM_DESTROY
// posts the quit message that stops wmain's loop.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    // With an odd size the right and bottom quadrants get the spare pixel: a width of 101 splits
    // into 50 and 51.
    int mx = r.right / 2, my = r.bottom / 2;
    const struct {
      RECT box;
      COLORREF colour;
    } parts[] = {{{0, 0, mx, my}, RGB(255, 0, 0)},
                 {{mx, 0, r.right, my}, RGB(0, 255, 0)},
                 {{0, my, mx, r.bottom}, RGB(0, 0, 255)},
                 {{mx, my, r.right, r.bottom}, RGB(255, 255, 255)}};
    for (const auto& p : parts) {
      HBRUSH b = CreateSolidBrush(p.colour);
      FillRect(dc, &p.box, b);
      DeleteObject(b);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_TIMER && wp == 1) {
    // A window timer repeats until killed, and the move must happen once.
    KillTimer(hwnd, 1);
    auto* target = reinterpret_cast<POINT*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    SetWindowPos(hwnd, HWND_TOPMOST, target->x, target->y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    return 0;
  }
  if (msg == WM_TIMER && wp == 2) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: patternwindow X Y W H [MOVE_AFTER_MS X2 Y2]\n");
    return 2;
  }
  int x = _wtoi(argv[1]), y = _wtoi(argv[2]), w = _wtoi(argv[3]), h = _wtoi(argv[4]);
  // Static because the window keeps its address for the timer handler.
  static POINT target{x, y};
  // The delay counts only when both coordinates follow it; otherwise -1 means no move, while 0
  // still asks for one.
  int moveAfter = argc >= 8 ? _wtoi(argv[5]) : -1;
  if (moveAfter >= 0) target = POINT{_wtoi(argv[6]), _wtoi(argv[7])};

  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvPatternWindow";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"pattern", WS_POPUP, x, y, w, h,
                              nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 1;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&target));
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  // Paints at once, so the pattern is drawn before the handle is printed.
  UpdateWindow(hwnd);
  if (moveAfter >= 0) SetTimer(hwnd, 1, static_cast<UINT>(moveAfter), nullptr);
  SetTimer(hwnd, 2, 120000, nullptr);  // never outlive a test run
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
  // Piped output is buffered, so without the flush a waiting reader would not get the handle while
  // the window lives.
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
