#include "editor/native_size.hpp"

#include <charconv>
#include <cstdint>

namespace krv {

int NativeDimension(const std::string& value) {
  int v = 0;
  const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
  if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size()) return -1;
  return v >= 16 && v <= 4095 ? v : -1;
}

PanelRect FitNativeSize(int W, int H, int w, int h) {
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return {0, 0, W, H};
  // 64-bit products: an area of a few thousand pixels times a size of a few thousand.
  int64_t width = int64_t{H} * w / h, height = H;
  if (W < width) {
    width = W;
    height = int64_t{W} * h / w;
  }
  return {static_cast<int>((W - width) / 2), static_cast<int>((H - height) / 2), static_cast<int>(width),
          static_cast<int>(height)};
}

}  // namespace krv
