#include "screenfilter/screen_grabber_win.hpp"

#include <algorithm>

namespace krv::screen {

FrameCanvas::FrameCanvas(int32_t width, int32_t height)
    : width_(width), height_(height), dc_(CreateCompatibleDC(nullptr)) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;  // bottom-up, as RGB video samples are stored
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  if (!dc_) return;
  bitmap_.reset(CreateDIBSection(dc_.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap_) return;
  bits_ = static_cast<uint8_t*>(bits);
  previous_ = SelectObject(dc_.get(), bitmap_.get());
  std::fill_n(bits_, ImageBytes(), 0);
}

FrameCanvas::~FrameCanvas() {
  // A bitmap still selected into a DC cannot be deleted.
  if (previous_) SelectObject(dc_.get(), previous_);
}

FrameView FrameCanvas::View() const { return FrameView{bits_, width_, height_, width_ * 4, true}; }

void FrameCanvas::ClearOutside(int32_t usedWidth, int32_t usedHeight) {
  if (usedWidth < width_) PatBlt(dc_.get(), usedWidth, 0, width_ - usedWidth, height_, BLACKNESS);
  if (usedHeight < height_) PatBlt(dc_.get(), 0, usedHeight, width_, height_ - usedHeight, BLACKNESS);
}

namespace {

class GdiGrabber : public ScreenGrabber {
 public:
  GdiGrabber() : screen_(nullptr) {}
  bool Grab(POINT origin, int32_t width, int32_t height, FrameCanvas& canvas) override {
    if (!screen_) return false;
    // No CAPTUREBLT: it hides and re-shows the user's pointer at every copy, so the pointer
    // would flicker at the frame rate. Layered windows (menus, tooltips) come along anyway
    // where the desktop is composed.
    return BitBlt(canvas.Dc(), 0, 0, width, height, screen_.get(), origin.x, origin.y, SRCCOPY) != 0;
  }

 private:
  WindowDc screen_;
};

}  // namespace

std::unique_ptr<ScreenGrabber> MakeGdiGrabber() { return std::make_unique<GdiGrabber>(); }

}  // namespace krv::screen
