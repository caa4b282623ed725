/*
 * Draws decoded frames, the letterbox around them and the OSD text with GDI, either into a host's
 * window or into one created here. Show, Redraw and WM_PAINT all end in Paint, which works from
 * the stored frame, text and client size. Create has to come first, and FollowHost keeps the
 * client size current afterwards.
 */
#include "player/video_window_win.hpp"

#include "player/child_process_win.hpp"

namespace krv::player {

VideoWindow::~VideoWindow() {
  // A host's window belongs to the host and is left alone.
  if (hwnd_ && !host_) DestroyWindow(hwnd_);
}

bool VideoWindow::Create(HWND host, int displayW, int displayH, uint32_t colorKeyRgb) {
  host_ = host;
  displayW_ = displayW;
  displayH_ = displayH;
  // COLORREF keeps red in the low byte, the reverse of the input: 0x102030 becomes 0x00302010.
  key_ = RGB((colorKeyRgb >> 16) & 0xFF, (colorKeyRgb >> 8) & 0xFF, colorKeyRgb & 0xFF);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvPlayerVideo";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  if (host_) {
    RECT r{};
    GetClientRect(host_, &r);
    clientW_ = r.right;
    clientH_ = r.bottom;
    // The picture goes straight into the host's window (a child window of ours inside another
    // process's window is not drawn under Wine); the host keeps its mouse and keyboard input.
    hwnd_ = host_;
    return IsWindow(host_);
  } else {
    RECT r{0, 0, displayW_ > 0 ? displayW_ : 640, displayH_ > 0 ? displayH_ : 480};
    // Grows the rectangle by the frame and caption, so the client area gets the requested size.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    // The last argument hands this object to Proc, which picks it up in WM_NCCREATE.
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Korvane Player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                            CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, this);
    RECT c{};
    GetClientRect(hwnd_, &c);
    clientW_ = c.right;
    clientH_ = c.bottom;
  }
  return hwnd_ != nullptr;
}

bool VideoWindow::HostGone() const { return host_ ? !IsWindow(host_) : !IsWindow(hwnd_); }

bool VideoWindow::FollowHost() {
  RECT r{};
  if (host_) {
    if (!GetClientRect(host_, &r)) return false;
  } else if (!GetClientRect(hwnd_, &r)) {
    return false;
  }
  // An unchanged size returns before any drawing, which makes frequent calls cheap.
  if (r.right == clientW_ && r.bottom == clientH_) return false;
  clientW_ = r.right;
  clientH_ = r.bottom;
  Redraw();
  return true;
}

std::vector<uint8_t> VideoWindow::Show(Frame&& f) {
  // The old buffer is moved out before the new frame replaces it, so its memory can go back to the
  // decoder.
  std::vector<uint8_t> old = std::move(frame_.pixels);
  frame_ = std::move(f);
  HDC dc = GetDC(hwnd_);
  if (dc) {
    Paint(dc, false);
    ReleaseDC(hwnd_, dc);
  }
  return old;
}

void VideoWindow::Redraw() {
  HDC dc = GetDC(hwnd_);
  if (dc) {
    Paint(dc, true);
    ReleaseDC(hwnd_, dc);
  }
}

void VideoWindow::SetOsd(const std::string& text, int64_t untilMs) {
  osd_ = Widen(text);
  osdUntil_ = untilMs;
  // A full repaint puts the picture over the previous text before the new text is drawn.
  Redraw();
}

void VideoWindow::ExpireOsd(int64_t nowMs) {
  if (!osd_.empty() && nowMs >= osdUntil_) {
    osd_.clear();
    Redraw();
  }
}

void VideoWindow::Paint(HDC dc, bool whole) {
  // A minimized window has an empty client area.
  if (clientW_ <= 0 || clientH_ <= 0) return;
  const PictureRect p = Picture();
  const bool picture = !frame_.pixels.empty() && p.w > 0 && p.h > 0;
  UniqueGdiObject brush(CreateSolidBrush(key_));
  // For a picture 800x450 at y 75 in an 800x600 client, the bars are rows 0 to 75 and 525 to 600;
  // the side bars have no width and are skipped.
  if (whole || !picture) {
    // The letterbox only: the picture's own pixels are drawn once, straight from the frame.
    const RECT bars[] = {{0, 0, clientW_, p.y},
                         {0, p.y + p.h, clientW_, clientH_},
                         {0, p.y, p.x, p.y + p.h},
                         {p.x + p.w, p.y, clientW_, p.y + p.h}};
    for (const RECT& r : bars)
      if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, static_cast<HBRUSH>(brush.get()));
    if (!picture) {
      const RECT r{p.x, p.y, p.x + p.w, p.y + p.h};
      FillRect(dc, &r, static_cast<HBRUSH>(brush.get()));
    }
  }
  if (picture) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = frame_.w;
    // A negative height tells GDI that the rows run from the top down.
    bi.bmiHeader.biHeight = -frame_.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    if (frame_.w == p.w && frame_.h == p.h) {
      SetDIBitsToDevice(dc, p.x, p.y, p.w, p.h, 0, 0, 0, static_cast<UINT>(p.h), frame_.pixels.data(), &bi,
                        DIB_RGB_COLORS);
    } else {
      // A frame decoded for the size before a resize, until the new decoder delivers.
      SetStretchBltMode(dc, HALFTONE);
      StretchDIBits(dc, p.x, p.y, p.w, p.h, 0, 0, frame_.w, frame_.h, frame_.pixels.data(), &bi, DIB_RGB_COLORS,
                    SRCCOPY);
    }
  }
  if (!osd_.empty()) {
    LOGFONTW lf{};
    // Negative asks for character height instead of cell height: a client 720 high gives 40
    // pixels, one 180 high gives the minimum of 12.
    lf.lfHeight = -std::max(12, clientH_ / 18);
    lf.lfWeight = FW_BOLD;
    lstrcpyW(lf.lfFaceName, L"Arial");
    UniqueGdiObject font(CreateFontIndirectW(&lf));
    SelectObjectScope fs(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    // The minimum of 40 keeps the rectangle from turning inside out on a tiny picture: width 20
    // still leaves 12 to 28.
    RECT r{p.x + 12, p.y + 10, p.x + std::max(p.w, 40) - 12, p.y + std::max(p.h, 40)};
    // The black copy, two pixels down and right, goes first so the white text stays readable on
    // bright pictures.
    RECT shadow = r;
    OffsetRect(&shadow, 2, 2);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, osd_.c_str(), -1, &shadow, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_WORDBREAK);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, osd_.c_str(), -1, &r, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_WORDBREAK);
  }
}

LRESULT CALLBACK VideoWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  }
  // Null for messages that arrive before WM_NCCREATE, hence the checks below.
  auto* self = reinterpret_cast<VideoWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_ERASEBKGND:
      // Claims the background as erased; otherwise it would flash before each paint.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (self) self->Paint(dc, true);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      // Our own window: closing it ends playback like "quit".
      PostQuitMessage(0);
      // Returning here skips the default handling, which would destroy the window.
      return 0;
    case WM_NCDESTROY:
      // Forgets the handle, so the destructor does not destroy it again and HostGone reports true.
      if (self) self->hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace krv::player
