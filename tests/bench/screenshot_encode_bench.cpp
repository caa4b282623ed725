// Encodes raw RGB pixels as our screenshot PNG (or JPEG/BMP) a few times and prints the best
// CPU time in seconds (the machine is shared, so wall time says little) and the size. Used by
// scripts/bench-screenshot.py.
//   screenshot_encode_bench RAW_RGB WIDTH HEIGHT OUT [png|jpg|bmp] [RUNS]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "screenshot/image_codec.hpp"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s RAW_RGB WIDTH HEIGHT OUT [png|jpg|bmp] [RUNS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string rgb = ss.str();
  krv::Image img(std::atoi(argv[2]), std::atoi(argv[3]));
  const size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  if (n == 0 || rgb.size() != n * 3) {
    std::fprintf(stderr, "expected %zu bytes of RGB, got %zu\n", n * 3, rgb.size());
    return 2;
  }
  for (size_t i = 0; i < n; ++i) {
    img.bgra[i * 4 + 0] = static_cast<uint8_t>(rgb[i * 3 + 2]);
    img.bgra[i * 4 + 1] = static_cast<uint8_t>(rgb[i * 3 + 1]);
    img.bgra[i * 4 + 2] = static_cast<uint8_t>(rgb[i * 3 + 0]);
  }
  const std::string kind = argc > 5 ? argv[5] : "png";
  const krv::SnapshotFileType type = krv::SnapshotTypeForExtension(kind);
  const int runs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 3;
  double best = 1e9;
  std::string out;
  for (int i = 0; i < runs; ++i) {
    const std::clock_t t0 = std::clock();
    out = krv::EncodeImage(img, type);
    const double s = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    best = std::min(best, s);
  }
  if (out.empty()) return 1;
  std::ofstream(argv[4], std::ios::binary) << out;
  std::printf("%.6f %zu\n", best, out.size());
  return 0;
}
