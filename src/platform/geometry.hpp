#pragma once
// Plain screen rectangle (left, top, right, bottom), as the platform reports them.
#include <cstdint>

namespace krv {

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  static Rect FromBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    return {left, top, left + width, top + height};
  }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// Area shared by two rectangles; 0 when they do not overlap.
inline int64_t IntersectionArea(const Rect& a, const Rect& b) {
  const int64_t w = static_cast<int64_t>(a.right < b.right ? a.right : b.right) - (a.left > b.left ? a.left : b.left);
  const int64_t h = static_cast<int64_t>(a.bottom < b.bottom ? a.bottom : b.bottom) - (a.top > b.top ? a.top : b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace krv
