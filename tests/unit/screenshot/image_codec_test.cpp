/*
 * Encodes generated pictures as PNG, BMP and JPEG and inspects the resulting bytes. The lossless
 * formats are decoded again with stb_image and compared pixel by pixel. JPEG loses detail, so its
 * quality is judged from the quantiser table inside the file and from its size next to other
 * qualities.
 */
#include "screenshot/image_codec.hpp"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <random>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace krv {
namespace {

// Gradients plus noise: every channel differs, and the picture does not compress to nothing.
Image Pattern(int32_t w, int32_t h, unsigned seed = 7) {
  // The generator has a fixed default seed, so the same picture arises on every run.
  Image img(w, h);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = img.Pixel(x, y);
      p[0] = static_cast<uint8_t>(x * 3 + (rng() & 15));
      p[1] = static_cast<uint8_t>(y * 5 + (rng() & 15));
      p[2] = static_cast<uint8_t>((x ^ y) + (rng() & 15));
      p[3] = 0;  // a screen copy's unused byte
    }
  return img;
}

struct Decoded {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

Decoded Decode(const std::string& file) {
  Decoded d;
  int comp = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()),
                                            &d.w, &d.h, &comp, 3);
  // Three channels were requested, so the size is width * height * 3 whatever the file holds. If
  // decoding fails, rgb stays empty.
  if (px) d.rgb.assign(px, px + static_cast<size_t>(d.w) * static_cast<size_t>(d.h) * 3);
  stbi_image_free(px);
  return d;
}

void ExpectSamePixels(const Image& img, const Decoded& d) {
  // The size is asserted first because the loop indexes the decoded data by the image's
  // dimensions. An ASSERT leaves just this helper, at the first difference, and the calling test
  // goes on.
  ASSERT_EQ(d.w, img.width);
  ASSERT_EQ(d.h, img.height);
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = img.Pixel(x, y);
      const uint8_t* q = &d.rgb[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3];
      // Decoded pixels are in RGB order and the image in BGRA, hence the reversed indices. The
      // fourth byte is not compared.
      ASSERT_EQ((std::array<int, 3>{q[0], q[1], q[2]}), (std::array<int, 3>{p[2], p[1], p[0]})) << x << "," << y;
    }
}

// The 64 luminance quantiser values of the first DQT segment, in file (zig-zag) order.
std::vector<int> LuminanceTable(const std::string& jpg) {
  // Starts after the two-byte start marker. A segment is 0xFF, a marker and a big-endian length
  // that counts its own two bytes but not the marker, so the next one lies 2 + len further on.
  for (size_t i = 2; i + 4 < jpg.size();) {
    if (static_cast<uint8_t>(jpg[i]) != 0xFF) return {};
    const uint8_t marker = static_cast<uint8_t>(jpg[i + 1]);
    const size_t len = static_cast<uint8_t>(jpg[i + 2]) * 256u + static_cast<uint8_t>(jpg[i + 3]);
    if (marker == 0xDB) {
      std::vector<int> t;
      // The byte at i + 4 holds the table's precision and number; the values begin after it.
      for (size_t k = 0; k < 64; ++k) t.push_back(static_cast<uint8_t>(jpg[i + 5 + k]));
      return t;
    }
    i += 2 + len;
  }
  return {};
}

// The standard luminance table scaled the usual way for a quality (1..100), sorted.
std::vector<int> ScaledStandardTable(int quality) {
  static const int kStd[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  // Quality 80 gives 200 - 160 = 40 percent, so the first entry becomes (16 * 40 + 50) / 100 = 6.
  // Quality 75 would give 50 percent and 85 would give 30.
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::vector<int> t;
  for (int v : kStd) t.push_back(std::clamp((v * scale + 50) / 100, 1, 255));
  // kStd is in row order and the file in zig-zag order. Sorting both sides lets them be compared
  // without a mapping between the two.
  std::sort(t.begin(), t.end());
  return t;
}

TEST(ImageCodec, PngDecodesToExactlyTheEncodedPixels) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{37, 19}, std::pair{256, 128}}) {
    const Image img = Pattern(w, h);
    const std::string png = EncodeImage(img, SnapshotFileType::Png);
    // The PNG signature starts with a non-text byte, so the letters begin at index 1.
    ASSERT_EQ(png.substr(1, 3), "PNG");
    ExpectSamePixels(img, Decode(png));
  }
}

TEST(ImageCodec, PngUsesZlibAtItsStrongestLevel) {
  // The IDAT stream starts with the zlib header; FLEVEL 3 marks level 9 (the strongest).
  const std::string png = EncodeImage(Pattern(64, 64), SnapshotFileType::Png);
  const size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // A chunk's data follows its four-letter type directly, so the zlib header is at idat + 4. The
  // top two bits of its second byte are FLEVEL.
  const uint8_t cmf = static_cast<uint8_t>(png[idat + 4]), flg = static_cast<uint8_t>(png[idat + 5]);
  EXPECT_EQ(cmf & 0x0F, 8);  // deflate
  EXPECT_EQ(flg >> 6, 3);
}

TEST(ImageCodec, BmpRoundTrip) {
  const Image img = Pattern(33, 17);  // odd width: rows are padded
  const std::string bmp = EncodeImage(img, SnapshotFileType::Bmp);
  ASSERT_EQ(bmp.substr(0, 2), "BM");
  ExpectSamePixels(img, Decode(bmp));
}

TEST(ImageCodec, JpegIsWrittenAtQuality80) {
  const Image img = Pattern(160, 120);
  const std::string jpg = EncodeImage(img, SnapshotFileType::Jpeg);
  ASSERT_EQ(static_cast<uint8_t>(jpg[0]), 0xFF);
  ASSERT_EQ(static_cast<uint8_t>(jpg[1]), 0xD8);
  std::vector<int> table = LuminanceTable(jpg);
  ASSERT_EQ(table.size(), 64u);
  // Has to come before the sort below, while the first entry is still the DC one.
  EXPECT_EQ(table[0], 6);  // DC: 16 scaled by 40 %
  std::sort(table.begin(), table.end());
  EXPECT_EQ(table, ScaledStandardTable(80));
  // The neighbouring qualities must differ, which shows that the comparison can tell steps of 5
  // apart.
  EXPECT_NE(table, ScaledStandardTable(75));
  EXPECT_NE(table, ScaledStandardTable(85));
  // And the size sits between the same picture at 30 and at 95.
  EXPECT_LT(EncodeJpeg(img, 30).size(), jpg.size());
  EXPECT_GT(EncodeJpeg(img, 95).size(), jpg.size());
  const Decoded d = Decode(jpg);
  EXPECT_EQ(d.w, 160);
  EXPECT_EQ(d.h, 120);
}

TEST(ImageCodec, EmptyOrInconsistentImagesGiveNoFile) {
  EXPECT_TRUE(EncodeImage(Image(), SnapshotFileType::Png).empty());
  Image broken(4, 4);
  // A 4 x 4 picture needs 64 bytes. With 10, an encoder trusting the dimensions would read past
  // the end.
  broken.bgra.resize(10);
  for (auto type : {SnapshotFileType::Jpeg, SnapshotFileType::Png, SnapshotFileType::Bmp})
    EXPECT_TRUE(EncodeImage(broken, type).empty());
}

TEST(ImageCodec, TypeForExtension) {
  EXPECT_EQ(SnapshotTypeForExtension("jpg"), SnapshotFileType::Jpeg);
  EXPECT_EQ(SnapshotTypeForExtension("png"), SnapshotFileType::Png);
  EXPECT_EQ(SnapshotTypeForExtension("bmp"), SnapshotFileType::Bmp);
  EXPECT_EQ(SnapshotTypeForExtension(""), SnapshotFileType::Jpeg);
}

}  // namespace
}  // namespace krv
