#include "editor/native_size.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

TEST(NativeSizeTest, OnlyWholeNumbersInThePlayersRange) {
  const std::pair<const char*, int> cases[] = {
      {"1280", 1280}, {"16", 16},       {"4095", 4095}, {"15", -1},  {"4096", -1}, {"2147483647", -1},
      {"-720", -1},   {"99999999999", -1}, {"720px", -1},  {"", -1},    {" 720", -1},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(NativeDimension(text), want) << text;
}

TEST(NativeSizeTest, LetterboxAndPillarbox) {
  const struct {
    int W, H, w, h;
    PanelRect want;
  } cases[] = {
      {800, 400, 1280, 720, {44, 0, 711, 400}},    // wider area: bars left and right
      {800, 600, 1280, 720, {0, 75, 800, 450}},    // taller area: bars above and below
      {800, 450, 1280, 720, {0, 0, 800, 450}},     // same aspect
      {800, 400, -1, 720, {0, 0, 800, 400}},       // unknown size: the whole area
      {800, 400, 0, 0, {0, 0, 800, 400}},
      {800, 400, 2147483647, 720, {0, 200, 800, 0}},  // products beyond 32 bits do not wrap
  };
  for (const auto& c : cases) {
    const PanelRect r = FitNativeSize(c.W, c.H, c.w, c.h);
    EXPECT_EQ(r.left, c.want.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.want.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.want.width) << c.w << "x" << c.h;
    EXPECT_EQ(r.height, c.want.height) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace krv
