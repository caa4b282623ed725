/*
 * Encodes a picture to JPEG, PNG or BMP bytes in memory with stb_image_write. The input is checked
 * first, converted to packed RGB, and the encoder's output is collected in a string by a callback.
 * PNG alone passes through KrvZlibCompress, which stb calls in place of its own compressor. A
 * rejected picture or a failed encoder gives an empty string.
 */
#include "screenshot/image_codec.hpp"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// stb_image_write's own deflate is weak; PNG data goes through zlib at level 9 instead, with
// the strategy meant for filtered image rows (as libpng does): about the same size, much
// less time on busy screens.
unsigned char* KrvZlibCompress(unsigned char* data, int dataLen, int* outLen, int /*quality*/) {
  z_stream zs{};
  // Window bits of 15 give the zlib header and checksum that PNG expects; a negative value would
  // give raw deflate.
  if (deflateInit2(&zs, krv::kSnapshotPngLevel, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) return nullptr;
  // Sized for the worst case, so one Z_FINISH call can end the stream.
  const uLong bound = deflateBound(&zs, static_cast<uLong>(dataLen));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  if (!out) {
    deflateEnd(&zs);
    return nullptr;
  }
  zs.next_in = data;
  zs.avail_in = static_cast<uInt>(dataLen);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(bound);
  const int rc = deflate(&zs, Z_FINISH);
  const uLong size = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    std::free(out);
    return nullptr;
  }
  *outLen = static_cast<int>(size);
  // stb releases this buffer with free, hence malloc rather than new.
  return out;
}

}  // namespace

// Must come before the include, where stb tests for it.
#define STBIW_ZLIB_COMPRESS KrvZlibCompress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace krv {
namespace {

// stb hands over the file in pieces, so each is added to the end.
void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::vector<uint8_t> ToRgb(const Image& image) {
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::vector<uint8_t> rgb(n * 3);
  for (size_t i = 0; i < n; ++i) {
    rgb[i * 3 + 0] = image.bgra[i * 4 + 2];
    rgb[i * 3 + 1] = image.bgra[i * 4 + 1];
    rgb[i * 3 + 2] = image.bgra[i * 4 + 0];
  }
  return rgb;
}

// ToRgb reads width x height x 4 bytes unchecked, so the size must match exactly.
bool Usable(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.bgra.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

}  // namespace

SnapshotFileType SnapshotTypeForExtension(const std::string& extension) {
  if (extension == "png") return SnapshotFileType::Png;
  if (extension == "bmp") return SnapshotFileType::Bmp;
  return SnapshotFileType::Jpeg;
}

std::string EncodeJpeg(const Image& image, int quality) {
  if (!Usable(image)) return {};
  const std::vector<uint8_t> rgb = ToRgb(image);
  std::string out;
  if (!stbi_write_jpg_to_func(Append, &out, image.width, image.height, 3, rgb.data(), quality)) return {};
  return out;
}

std::string EncodeImage(const Image& image, SnapshotFileType type) {
  if (!Usable(image)) return {};
  std::string out;
  int ok = 0;
  switch (type) {
    case SnapshotFileType::Jpeg: return EncodeJpeg(image, kSnapshotJpegQuality);
    case SnapshotFileType::Png: {
      const std::vector<uint8_t> rgb = ToRgb(image);
      // The last argument is the stride in bytes: rows are packed without padding.
      ok = stbi_write_png_to_func(Append, &out, image.width, image.height, 3, rgb.data(), image.width * 3);
      break;
    }
    case SnapshotFileType::Bmp: {
      const std::vector<uint8_t> rgb = ToRgb(image);
      ok = stbi_write_bmp_to_func(Append, &out, image.width, image.height, 3, rgb.data());
      break;
    }
  }
  if (!ok) return {};
  return out;
}

}  // namespace krv
