#pragma once
// The picture: a child window inside the host's window (-wid), or a window of our own. It
// follows the host's size, letterboxes the picture on the colour key and draws the OSD text.
#include <windows.h>

#include <cstdint>
#include <string>

#include "player/frame_schedule.hpp"
#include "player/video_decoder_win.hpp"

namespace krv::player {

class VideoWindow {
 public:
  ~VideoWindow();
  bool Create(HWND host, int displayW, int displayH, uint32_t colorKeyRgb);
  // Matches the host's client size; true when the size changed.
  bool FollowHost();
  bool HostGone() const;
  // The picture's place for the current size (the size the decoder should scale to).
  PictureRect Picture() const { return FitPicture(displayW_, displayH_, clientW_, clientH_); }
  // Puts the frame on screen; returns the pixels of the one it replaced, for reuse.
  std::vector<uint8_t> Show(Frame&& f);
  // Draws the current picture again (the host repaints its own background over it).
  void Redraw();
  void SetOsd(const std::string& text, int64_t untilMs);
  void ExpireOsd(int64_t nowMs);
  int64_t OsdUntil() const { return osd_.empty() ? -1 : osdUntil_; }
  HWND Hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  // The picture, and with `whole` the letterbox around it (the host paints the same colour
  // there itself, so between frames only the picture is drawn).
  void Paint(HDC dc, bool whole);

  HWND hwnd_ = nullptr;
  HWND host_ = nullptr;
  int displayW_ = 0, displayH_ = 0;
  int clientW_ = 0, clientH_ = 0;
  COLORREF key_ = RGB(16, 16, 16);
  Frame frame_;
  std::wstring osd_;
  int64_t osdUntil_ = 0;
};

}  // namespace krv::player
