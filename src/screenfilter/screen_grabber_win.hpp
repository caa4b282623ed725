#pragma once
// Screen capture behind an interface: the GDI grabber works everywhere (Wine included); a
// faster one (DXGI desktop duplication) can take its place without touching the pin.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/handles_win.hpp"
#include "screenfilter/cursor_overlay.hpp"

namespace krv::screen {

// The frame being built: a bottom-up 32-bit DIB section with a memory DC, so GDI can draw
// the cursor into it and the pixels can be copied straight into a sample.
class FrameCanvas {
 public:
  FrameCanvas(int32_t width, int32_t height);
  ~FrameCanvas();
  FrameCanvas(const FrameCanvas&) = delete;
  FrameCanvas& operator=(const FrameCanvas&) = delete;
  bool Valid() const { return static_cast<bool>(bitmap_); }
  HDC Dc() const { return dc_.get(); }
  FrameView View() const;
  size_t ImageBytes() const { return static_cast<size_t>(width_) * height_ * 4; }
  const uint8_t* Bits() const { return bits_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Paints the part at and beyond (fromX, fromY) black: what a smaller window leaves.
  void ClearOutside(int32_t usedWidth, int32_t usedHeight);

 private:
  int32_t width_;
  int32_t height_;
  UniqueMemDc dc_;
  UniqueGdiObject bitmap_;
  HGDIOBJ previous_ = nullptr;
  uint8_t* bits_ = nullptr;
};

class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // Copies the screen area at 'origin' (virtual-screen coordinates) of the given size
  // into the canvas's top-left. False when the copy failed.
  virtual bool Grab(POINT origin, int32_t width, int32_t height, FrameCanvas& canvas) = 0;
};

std::unique_ptr<ScreenGrabber> MakeGdiGrabber();

}  // namespace krv::screen
