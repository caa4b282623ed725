// A colourful animated scene for the headless demo to record: colour bars scrolling sideways,
// a bouncing ball and a running frame counter, redrawn about 30 times a second.
//   demoscene.exe [X Y W H]
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

// Animates a borderless window from one frame counter. wmain creates the window and starts a
// timer; each tick that Proc handles advances the counter and invalidates the window, and the
// WM_PAINT that follows has Draw compose the picture for that count. Position and colour derive
// from the counter and the client size alone, so a repaint between ticks shows the same frame
// again.
constexpr UINT_PTR kTick = 1;
int frame = 0;

// Turns an angle of zero or more into a fully saturated colour. Within a 60-degree sector one
// channel is full, one is zero and x ramps the third: 90 gives h = 1.5 and x = 0.5, hence RGB(127,
// 255, 0).
COLORREF Hue(int degrees) {
  double h = (degrees % 360) / 60.0;
  double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
  }
  return RGB(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255));
}

void Fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Draw(HDC dc, int w, int h) {
  // The extra pixel makes up for the division's remainder, so the bars reach the right edge.
  const int bars = 8, barW = w / bars + 1;
  const int shift = (frame * 6) % barW;
  // Begins one bar left of the window to fill the gap that shift opens there.
  for (int i = -1; i <= bars; ++i) {
    RECT r{i * barW + shift, 0, (i + 1) * barW + shift, h * 2 / 3};
    Fill(dc, r, Hue((i + 8) * 45 + frame * 2));
  }
  Fill(dc, RECT{0, h * 2 / 3, w, h}, RGB(20, 20, 40));
  // The ball bounces across the lower band and the bars.
  const int d = h / 5;
  // The raw x covers twice the span and its second half is folded back. At 1920x1080, d is 216 and
  // span 1704, so a raw 3000 becomes 408.
  int span = w - d, x = (frame * 9) % (2 * span);
  if (x > span) x = 2 * span - x;
  int y = h - d - static_cast<int>(std::fabs(std::sin(frame / 12.0)) * (h - d));
  HBRUSH ball = CreateSolidBrush(Hue(frame * 7 + 180));
  HGDIOBJ old = SelectObject(dc, ball);
  Ellipse(dc, x, y, x + d, y + d);
  SelectObject(dc, old);
  DeleteObject(ball);
  wchar_t text[64];
  std::swprintf(text, 64, L"Korvane demo  frame %d", frame);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  TextOutW(dc, 12, h - 28, text, static_cast<int>(std::wcslen(text)));
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (wp == kTick) {
        ++frame;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased: WM_PAINT covers the whole client area, and clearing it
      // first would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      // Drawn off screen first so a capture never sees a half-drawn frame.
      HDC mem = CreateCompatibleDC(dc);
      // Made from the window's DC, since a new memory DC would give a monochrome bitmap.
      HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
      HGDIOBJ old = SelectObject(mem, bmp);
      Draw(mem, rc.right, rc.bottom);
      BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteObject(bmp);
      DeleteDC(mem);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int x = 0, y = 0, w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (argc == 5) {
    x = _wtoi(argv[1]), y = _wtoi(argv[2]), w = _wtoi(argv[3]), h = _wtoi(argv[4]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: demoscene [X Y W H]\n");
    return 2;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"KrvDemoScene";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"Demo scene", WS_POPUP, x, y, w, h, nullptr,
                              nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 1;
  // No activation: without a window manager an activating show waits about two seconds.
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  SetTimer(hwnd, kTick, 33, nullptr);
  std::printf("%p\n", static_cast<void*>(hwnd));
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
