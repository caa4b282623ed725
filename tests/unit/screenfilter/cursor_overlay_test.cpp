#include "screenfilter/cursor_overlay.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace krv::screen {
namespace {

TEST(CursorOverlay, CursorPositionIsRelativeToTheCapturedArea) {
  EXPECT_EQ(CursorInFrame({500, 300}, {400, 200}), (Point{100, 100}));
  EXPECT_EQ(CursorInFrame({-100, 5}, {-1280, 0}), (Point{1180, 5}));
}

TEST(CursorOverlay, CursorImageIsDrawnWhileAnyPixelIsInside) {
  struct Case {
    Point hotInFrame;
    bool drawn;
    Point topLeft;
  };
  // 32x32 image with its hot spot at (10, 5), frame 100x80.
  const Case cases[] = {
      {{50, 40}, true, {40, 35}},
      {{0, 0}, true, {-10, -5}},      // top-left corner: partly inside
      {{-21, 10}, true, {-31, 5}},    // one column left inside
      {{-22, 10}, false, {}},         // wholly left of the frame
      {{50, -26}, true, {40, -31}},   // hot spot above, bottom row of the image inside
      {{50, -27}, false, {}},         // wholly above
      {{109, 10}, true, {99, 5}},     // last frame column
      {{110, 10}, false, {}},         // wholly right of the frame
      {{50, 84}, true, {40, 79}},     // last frame row
      {{50, 85}, false, {}},          // wholly below
  };
  for (const Case& c : cases) {
    auto p = CursorImagePosition(c.hotInFrame, {10, 5}, 32, 32, 100, 80);
    EXPECT_EQ(p.has_value(), c.drawn) << c.hotInFrame.x << "," << c.hotInFrame.y;
    if (p && c.drawn) {
      EXPECT_EQ(*p, c.topLeft);
    }
  }
}

TEST(CursorOverlay, HighlightBoxIsClippedAtTheEdges) {
  EXPECT_EQ(HighlightBox({50, 40}, 20, 100, 80), (Box{30, 20, 71, 61}));
  EXPECT_EQ(HighlightBox({5, 3}, 20, 100, 80), (Box{0, 0, 26, 24}));
  EXPECT_EQ(HighlightBox({99, 79}, 20, 100, 80), (Box{79, 59, 100, 80}));
  EXPECT_TRUE(HighlightBox({-21, 40}, 20, 100, 80).Empty());
  EXPECT_TRUE(HighlightBox({50, 100}, 20, 100, 80).Empty());
  EXPECT_FALSE(HighlightBox({-20, 40}, 20, 100, 80).Empty());
  EXPECT_TRUE(HighlightBox({1, 1}, 20, 1, 1) == (Box{0, 0, 1, 1}));
}

struct TestFrame {
  TestFrame(int w, int h, bool bottomUp) : pixels(static_cast<size_t>(w * h * 4), 0) {
    view = {pixels.data(), w, h, w * 4, bottomUp};
  }
  // Pixel at top-down coordinates.
  const uint8_t* At(int x, int y) const {
    int stored = view.bottomUp ? view.height - 1 - y : y;
    return pixels.data() + stored * view.stride + x * 4;
  }
  std::vector<uint8_t> pixels;
  FrameView view;
};

TEST(CursorOverlay, HighlightBlendsTheColourInsideTheDiscOnly) {
  for (bool bottomUp : {false, true}) {
    TestFrame f(40, 30, bottomUp);
    BlendHighlight(f.view, {10, 5}, 4, Highlight{true, 255, 200, 100, 50});
    const uint8_t* centre = f.At(10, 5);
    EXPECT_EQ(centre[2], 200) << bottomUp;  // red
    EXPECT_EQ(centre[1], 100);
    EXPECT_EQ(centre[0], 50);               // blue
    EXPECT_EQ(f.At(14, 5)[2], 200);         // on the rim
    EXPECT_EQ(f.At(13, 8)[2], 0);           // corner of the box, outside the disc
    EXPECT_EQ(f.At(15, 5)[2], 0);
    EXPECT_EQ(f.At(10, 10)[2], 0);
  }
}

TEST(CursorOverlay, HighlightOpacityMixesWithThePicture) {
  TestFrame f(10, 10, true);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = 200;
  BlendHighlight(f.view, {5, 5}, 2, Highlight{true, 140, 0, 255, 0});
  const uint8_t* p = f.At(5, 5);
  EXPECT_EQ(p[2], (200 * 115 + 127) / 255);            // red fades towards 0
  EXPECT_EQ(p[1], (200 * 115 + 255 * 140 + 127) / 255); // green towards 255
  TestFrame g(10, 10, false);
  BlendHighlight(g.view, {5, 5}, 3, Highlight{true, 0, 255, 255, 255});
  EXPECT_EQ(g.At(5, 5)[0], 0);  // fully transparent draws nothing
}

TEST(CursorOverlay, HighlightAtTheCornerWritesNoPixelOutsideTheFrame) {
  // Guard bytes around a small frame catch writes past its edges.
  std::vector<uint8_t> buffer(16 + 6 * 4 * 4 + 16, 0xAB);
  FrameView v{buffer.data() + 16, 6, 4, 24, true};
  for (int y = 0; y < 4; ++y) std::fill_n(v.pixels + y * 24, 24, 0);
  for (Point c : {Point{0, 0}, Point{5, 3}, Point{-3, 2}, Point{8, 6}}) {
    BlendHighlight(v, c, 20, Highlight{true, 255, 1, 2, 3});
  }
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(buffer[static_cast<size_t>(i)], 0xAB);
    EXPECT_EQ(buffer[buffer.size() - 1 - static_cast<size_t>(i)], 0xAB);
  }
  EXPECT_EQ(v.pixels[2], 1);
}

TEST(CursorOverlay, UnreadableCursorImageFallsBackToTheStandardArrow) {
  struct Case {
    bool wanted, showing, readable;
    CursorDrawing expected;
  } cases[] = {
      {true, true, true, CursorDrawing::kSystemImage},
      // Another process's cursor under Wine: shown, but its image can't be read.
      {true, true, false, CursorDrawing::kStandardArrow},
      {true, false, false, CursorDrawing::kNone},
      {true, false, true, CursorDrawing::kNone},
      {false, true, false, CursorDrawing::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideCursorDrawing(c.wanted, c.showing, c.readable), c.expected)
        << c.wanted << c.showing << c.readable;
  }
}

TEST(CursorOverlay, StandardArrowHangsFromItsTipWithOutlineAndFill) {
  for (bool bottomUp : {false, true}) {
    TestFrame f(40, 30, bottomUp);
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = 100;
    DrawStandardArrow(f.view, {10, 5});
    EXPECT_EQ(f.At(10, 5)[0], 0) << bottomUp;    // the tip is the hot spot
    EXPECT_EQ(f.At(10, 15)[1], 0);               // left outline
    EXPECT_EQ(f.At(12, 15)[1], 255);             // inside
    EXPECT_EQ(f.At(11, 5)[1], 100);              // right of the tip shows the frame
    EXPECT_EQ(f.At(9, 10)[1], 100);              // nothing left of the hot spot
    EXPECT_EQ(f.At(10, 4)[1], 100);              // nor above it
    EXPECT_EQ(f.At(10 + kArrowWidth, 16)[1], 100);
    EXPECT_EQ(f.At(10, 5 + kArrowHeight)[1], 100);
  }
}

TEST(CursorOverlay, StandardArrowAtTheEdgesWritesNoPixelOutsideTheFrame) {
  std::vector<uint8_t> buffer(64 + 8 * 6 * 4 + 64, 0xAB);
  FrameView v{buffer.data() + 64, 8, 6, 32, false};
  std::fill_n(v.pixels, 8 * 6 * 4, 7);
  for (Point c : {Point{-5, -10}, Point{6, 4}, Point{-11, 3}, Point{8, 0}, Point{0, 6}, Point{-20, -30}}) {
    DrawStandardArrow(v, c);
  }
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(buffer[static_cast<size_t>(i)], 0xAB);
    EXPECT_EQ(buffer[buffer.size() - 1 - static_cast<size_t>(i)], 0xAB);
  }
  // The arrow from (-5, -10) reaches (0, 0) with its row 10 ("BWWWWWWWWWB."): column 5 is fill.
  EXPECT_EQ(v.pixels[0], 255);
  EXPECT_EQ(v.pixels[6 * 4 + 4 * 32], 0);  // the tip at (6, 4)
}

TEST(CursorOverlay, CopyRowsHonoursBothStrides) {
  std::vector<uint8_t> src = {1, 2, 3, 9, 4, 5, 6, 9};
  std::vector<uint8_t> dst(10, 0);
  CopyRows(src.data(), 4, dst.data(), 5, 3, 2);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 0, 0, 4, 5, 6, 0, 0}));
}

}  // namespace
}  // namespace krv::screen
