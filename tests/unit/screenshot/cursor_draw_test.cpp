/*
 * Checks where a cursor image lands in a captured picture and how its pixels are combined with it,
 * for masked cursors and for those with alpha. The pictures start uniformly grey and the usual
 * cursor is solid black, so counting black pixels tells exactly how much of the cursor was drawn.
 */
#include "screenshot/cursor_draw.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

// Neither black nor white, and its inverse is 0xBF, so untouched, black, white and inverted pixels
// all differ.
constexpr uint8_t kGrey = 0x40;

Image Grey(int32_t w, int32_t h) {
  Image img(w, h);
  for (size_t i = 0; i < img.bgra.size(); ++i) img.bgra[i] = (i % 4 == 3) ? 0 : kGrey;
  return img;
}

// A 4 x 4 cursor without alpha: masked black square (AND 0, XOR 0 -> black).
CursorImage BlackSquare(int32_t hotX = 0, int32_t hotY = 0) {
  CursorImage c;
  c.width = c.height = 4;
  c.hotX = hotX;
  c.hotY = hotY;
  c.andMask.assign(16, 0);
  c.colour.assign(16, 0);
  return c;
}

int CountBlack(const Image& img) {
  int n = 0;
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < img.width; ++x) n += img.Pixel(x, y)[0] == 0;
  return n;
}

TEST(CursorDraw, PlacementSubtractsHotSpotAndOrigin) {
  const CursorImage c = BlackSquare(1, 2);
  const CursorPlacement p = PlaceCursor(100, 50, c, -20, 30);
  EXPECT_EQ(p.x, 100 - 1 + 20);
  EXPECT_EQ(p.y, 50 - 2 - 30);
}

TEST(CursorDraw, ClippedAtEachEdgeAndSkippedOutside) {
  struct Case {
    const char* name;
    int32_t x, y;
    // The overlap of the 4 x 4 square with the picture: at x = -2 two columns of four rows remain,
    // 8 pixels; at (-3, -3) a single one.
    int visible;  // black pixels expected in a 10 x 8 picture
  } cases[] = {
      {"inside", 3, 2, 16},       {"left edge", -2, 2, 8},    {"right edge", 8, 2, 8},  {"top edge", 3, -3, 4},
      {"bottom edge", 3, 6, 8},   {"corner", -3, -3, 1},      {"far corner", 9, 7, 1},  {"left of", -4, 2, 0},
      {"right of", 10, 2, 0},     {"above", 3, -4, 0},        {"below", 3, 8, 0},       {"far away", -2000000000, 2000000000, 0},
  };
  for (const auto& c : cases) {
    Image img = Grey(10, 8);
    const Image before = img;
    const bool drawn = DrawCursor(img, BlackSquare(), {c.x, c.y});
    EXPECT_EQ(drawn, c.visible > 0) << c.name;
    EXPECT_EQ(CountBlack(img), c.visible) << c.name;
    if (!c.visible) {
      EXPECT_EQ(img.bgra, before.bgra) << c.name;
    }
  }
}

TEST(CursorDraw, MaskAndXorFollowTheSystemRules) {
  CursorImage c;
  c.width = 4;
  c.height = 1;
  // transparent, white, black, inverted screen
  c.andMask = {1, 0, 0, 1};
  // A mask of 1 keeps the screen and 0 clears it, then the colour is XORed in. The last pixel
  // therefore gives 0x40 ^ 0xFF = 0xBF.
  c.colour = {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF};
  Image img = Grey(4, 1);
  ASSERT_TRUE(DrawCursor(img, c, {0, 0}));
  EXPECT_EQ(img.Pixel(0, 0)[1], kGrey);
  EXPECT_EQ(img.Pixel(1, 0)[1], 0xFF);
  EXPECT_EQ(img.Pixel(2, 0)[1], 0x00);
  EXPECT_EQ(img.Pixel(3, 0)[1], static_cast<uint8_t>(~kGrey));
}

TEST(CursorDraw, AlphaCursorsAreBlended) {
  CursorImage c;
  c.width = 3;
  c.height = 1;
  c.alpha = true;
  // The mask stays empty, since a cursor with alpha does not need one. The first pixel has full
  // red at alpha 0 and must still leave the grey alone. The third gives (255 * 128 + 64 * 127) /
  // 255, about 159, with a tolerance of 1 for rounding.
  c.colour = {0x00FF0000, 0xFFFF0000, 0x80FF0000};  // red at alpha 0, 255, 128
  Image img = Grey(3, 1);
  ASSERT_TRUE(DrawCursor(img, c, {0, 0}));
  EXPECT_EQ(img.Pixel(0, 0)[2], kGrey);
  EXPECT_EQ(img.Pixel(1, 0)[2], 0xFF);
  EXPECT_EQ(img.Pixel(1, 0)[0], 0x00);
  EXPECT_NEAR(img.Pixel(2, 0)[2], (0xFF * 128 + kGrey * 127) / 255, 1);
}

TEST(CursorDraw, IncompleteCursorIsNotDrawn) {
  CursorImage c = BlackSquare();
  // Three mask entries cannot cover 16 pixels, so the cursor is refused as a whole instead of
  // being drawn in part.
  c.andMask.resize(3);
  Image img = Grey(10, 8);
  EXPECT_FALSE(DrawCursor(img, c, {0, 0}));
  EXPECT_EQ(CountBlack(img), 0);
}

}  // namespace
}  // namespace krv
