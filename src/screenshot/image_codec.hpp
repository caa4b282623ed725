#pragma once
// Screenshot pixels and their encoding as JPEG (quality 80), PNG (zlib level 9) or BMP.
#include <cstdint>
#include <string>
#include <vector>

namespace krv {

// Top-down 32-bit pixels, bytes blue, green, red, unused (the screen copy's layout).
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;

  Image() = default;
  Image(int32_t w, int32_t h) : width(w), height(h), bgra(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
  uint8_t* Pixel(int32_t x, int32_t y) { return &bgra[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4]; }
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    return &bgra[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  }
};

// "Settings\SnapshotFileType": 0 JPEG, 1 PNG, 2 BMP.
enum class SnapshotFileType : int32_t { Jpeg = 0, Png = 1, Bmp = 2 };

inline constexpr int kSnapshotJpegQuality = 80;
inline constexpr int kSnapshotPngLevel = 9;

// "jpg", "png", "bmp"; an unknown extension gives JPEG, the default type.
SnapshotFileType SnapshotTypeForExtension(const std::string& extension);

// The encoded file; empty when the image is empty or the encoder fails.
std::string EncodeImage(const Image& image, SnapshotFileType type);
// Same, with an explicit JPEG quality (1..100), for comparisons.
std::string EncodeJpeg(const Image& image, int quality);

}  // namespace krv
