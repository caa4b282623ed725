/*
 * Reads screen pixels and the mouse cursor through GDI and answers the screenshot flow's other
 * questions about windows, folders, displays and the clock. CopyScreen blits a screen rectangle
 * into a 32-bit bitmap, copies that into an Image and, when asked, draws in the cursor that
 * ReadCurrentCursor took apart into masks and colours. The remaining methods are thin calls to
 * Windows or to the platform helpers. The methods keep nothing between calls, so they need no
 * particular order. Failures come back as false, with a reason where the signature has room for
 * one.
 */
#include "screenshot/screenshot_win.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/log.hpp"
#include "platform/files_win.hpp"
#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"
#include "screenshot/cursor_draw.hpp"
#include "screenshot/screenshot.hpp"

namespace krv {
namespace {

// 32-bit top-down pixels of a bitmap (monochrome masks come out black and white).
bool ReadBitmapPixels(HDC dc, HBITMAP bitmap, int32_t width, int32_t height, std::vector<uint32_t>* out) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // The negative height asks for rows from the top down, so ReadCurrentCursor can find the lower
  // half of a mask by counting pixels from the start.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  out->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // GetDIBits returns the number of rows it copied; fewer than the full height counts as failure.
  return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out->data(), &bi, DIB_RGB_COLORS) == height;
}

}  // namespace

// The three outputs are written together at the end, so a failed read leaves the caller's values
// untouched.
bool ReadCurrentCursor(CursorImage* cursor, int32_t* x, int32_t* y) {
  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  if (!GetCursorInfo(&ci) || !(ci.flags & CURSOR_SHOWING) || !ci.hCursor) return false;
  // The cursor handle belongs to another program, which may replace or destroy it meanwhile; a
  // copy stays valid while it is read.
  UniqueIcon copy(CopyIcon(ci.hCursor));
  if (!copy) return false;
  ICONINFO ii{};
  if (!GetIconInfo(copy.get(), &ii)) return false;
  // GetIconInfo creates both bitmaps for the caller, who must delete them. The colour one is null
  // for a monochrome cursor.
  UniqueGdiObject mask(ii.hbmMask), colour(ii.hbmColor);
  BITMAP bm{};
  if (!mask || !GetObjectW(mask.get(), sizeof bm, &bm)) return false;
  WindowDc screen(nullptr);
  const int32_t w = bm.bmWidth;
  // Without a colour bitmap the mask holds the AND half above the XOR half.
  const int32_t h = colour ? bm.bmHeight : bm.bmHeight / 2;
  // A monochrome cursor with a 32 x 64 mask arrives here with h = 32.
  if (w <= 0 || h <= 0) return false;
  std::vector<uint32_t> maskPixels;
  // Read at the mask's full height, because the monochrome branch below needs the second half too.
  if (!ReadBitmapPixels(screen.get(), static_cast<HBITMAP>(mask.get()), w, bm.bmHeight, &maskPixels)) return false;
  CursorImage c;
  c.width = w;
  c.height = h;
  c.hotX = static_cast<int32_t>(ii.xHotspot);
  c.hotY = static_cast<int32_t>(ii.yHotspot);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  c.andMask.resize(n);
  // White in the AND mask means that the screen pixel stays. The top byte is cut off since it
  // carries no colour.
  for (size_t i = 0; i < n; ++i) c.andMask[i] = (maskPixels[i] & 0xFFFFFF) ? 1 : 0;
  if (colour) {
    if (!ReadBitmapPixels(screen.get(), static_cast<HBITMAP>(colour.get()), w, h, &c.colour)) return false;
    // Cursors without transparency leave the top byte zero in their pixels, so a single non-zero
    // one marks the image as having alpha.
    for (uint32_t p : c.colour)
      if (p >> 24) {
        c.alpha = true;
        break;
      }
  } else {
    c.colour.resize(n);
    // The XOR half starts n pixels in: for a 32 x 32 cursor, at index 1024.
    for (size_t i = 0; i < n; ++i) c.colour[i] = maskPixels[n + i] & 0xFFFFFF;
  }
  *cursor = std::move(c);
  *x = ci.ptScreenPos.x;
  *y = ci.ptScreenPos.y;
  return true;
}

void WinScreenshotServices::Log(const std::string& line) { WriteLog(line); }

LocalDateTime WinScreenshotServices::Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

bool WinScreenshotServices::ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // The result is not used: create_directories also returns false for a folder that exists
  // already. The error_code overloads report failure without throwing.
  std::filesystem::create_directories(std::filesystem::path(Widen(path)), ec);
  return std::filesystem::is_directory(std::filesystem::path(Widen(path)), ec);
}

std::vector<DisplayInfo> WinScreenshotServices::Displays() { return EnumerateDisplays(); }

void WinScreenshotServices::BringToFront(uintptr_t window) {
  // A synthetic input event makes this process the last one with input, which the system
  // asks for before it lets SetForegroundWindow change the foreground.
  INPUT in{};
  in.type = INPUT_MOUSE;
  SendInput(1, &in, sizeof in);
  // With no window given, the input event has still been sent.
  if (!window) return;
  HWND hwnd = reinterpret_cast<HWND>(window);
  SetForegroundWindow(hwnd);
  // Activation need not change the stacking (the foreground lock, or Wine without a window
  // manager), so raise it explicitly too; a topmost window stays in its band.
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool WinScreenshotServices::WindowRect(uintptr_t window, Rect* rect) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  RECT r;
  if (!hwnd || !IsWindow(hwnd) || !GetWindowRect(hwnd, &r)) return false;
  *rect = {r.left, r.top, r.right, r.bottom};
  return true;
}

bool WinScreenshotServices::CopyScreen(const Rect& rect, bool drawCursor, Image* image, std::string* error) {
  const int32_t w = rect.Width(), h = rect.Height();
  WindowDc screen(nullptr);
  UniqueMemDc mem(CreateCompatibleDC(screen.get()));
  if (!screen || !mem) {
    *error = SystemMessage(GetLastError());
    return false;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // Top-down rows of 32-bit pixels have no padding, so the pixels can be copied below as one
  // block.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueGdiObject bitmap(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) {
    *error = SystemMessage(GetLastError());
    return false;
  }
  {
    // The inner block ends the selection before the bitmap is read and later deleted; GDI does not
    // delete a bitmap that is still selected.
    SelectObjectScope select(mem.get(), bitmap.get());
    if (!BitBlt(mem.get(), 0, 0, w, h, screen.get(), rect.left, rect.top, SRCCOPY)) {
      *error = SystemMessage(GetLastError());
      return false;
    }
    // GDI may batch drawing calls; the flush completes the blit before the memory is read
    // directly.
    GdiFlush();
  }
  Image out(w, h);
  std::memcpy(out.bgra.data(), bits, out.bgra.size());
  if (drawCursor) {
    CursorImage cursor;
    int32_t cx = 0, cy = 0;
    // A hidden or unreadable cursor is no error: the image is delivered without it. The
    // rectangle's corner is passed along to turn the screen position into one within the image.
    if (ReadCurrentCursor(&cursor, &cx, &cy)) DrawCursor(out, cursor, PlaceCursor(cx, cy, cursor, rect.left, rect.top));
  }
  *image = std::move(out);
  return true;
}

// The qualifier picks the free function; without it the method would call itself.
bool WinScreenshotServices::PathTaken(const std::string& path) { return krv::PathTaken(path); }

bool WinScreenshotServices::WriteFileReplacing(const std::string& path, const std::string& data, std::string* error) {
  return WriteFileDurably(path, data, error);
}

}  // namespace krv
