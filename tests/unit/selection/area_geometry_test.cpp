/*
 * Checks the arithmetic behind choosing a capture area, using exact pixel values for the frame,
 * toolbar, size fields, markers and magnifier. The functions take plain values and return results,
 * so no window or fixture is needed. State travels only through arguments: raised field limits go
 * back into the next call, and the rectangle from MagnifierSource goes into MagnifierCrosshair.
 * Several built-in lengths scale with dpi, by 1.5 at 144.
 */
#include "selection/area_geometry.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

// Width and height are judged separately: a side dragged less than 35 scaled pixels, or backwards,
// becomes 100 scaled pixels, and the other keeps its length. From 200,150 to 230,400 the width of
// 30 becomes 100 and the height stays 250.
TEST(AreaDrawing, ClickOrBackwardDragGivesScaledHundredAtThePressPoint) {
  struct Case {
    Point anchor, release;
    int dpi;
    Rect expected;
  } cases[] = {
      {{200, 150}, {200, 150}, 96, Rect::FromBounds(200, 150, 100, 100)},   // click
      {{200, 150}, {120, 90}, 96, Rect::FromBounds(200, 150, 100, 100)},    // up and left
      {{200, 150}, {230, 400}, 96, Rect::FromBounds(200, 150, 100, 250)},   // narrow only
      {{200, 150}, {200, 150}, 144, Rect::FromBounds(200, 150, 150, 150)},  // scaled
      {{200, 150}, {250, 300}, 144, Rect::FromBounds(200, 150, 150, 150)},  // 50 is below 35 scaled (53)
      {{100, 120}, {740, 600}, 96, Rect::FromBounds(100, 120, 640, 480)},
  };
  for (const auto& c : cases) EXPECT_EQ(ReleasedFrame(c.anchor, c.release, c.dpi), c.expected);
}

TEST(AreaDrawing, DragKeepsTheMinimumAndFlagsSmallFrames) {
  // The width would be 20 - 50 = -30, so it is held at 32; the height is 200 - 60 = 140.
  EXPECT_EQ(DraggedFrame({50, 60}, {20, 200}), Rect::FromBounds(50, 60, 32, 140));
  EXPECT_TRUE(DragTooSmall({50, 60}, {20, 200}));
  // A height of 31 is too small, while exactly 32 by 32 passes.
  EXPECT_TRUE(DragTooSmall({50, 60}, {200, 91}));
  EXPECT_FALSE(DragTooSmall({50, 60}, {82, 92}));
}

// The size is kept and only the position shifts: 1280 - 200 = 1080 at the right edge, 800 - 100 =
// 700 at the bottom.
TEST(AreaMove, FramePastAnEdgeComesBackFlush) {
  struct Case {
    Rect moved, expected;
  } cases[] = {
      {Rect::FromBounds(-30, 100, 200, 100), Rect::FromBounds(0, 100, 200, 100)},
      {Rect::FromBounds(100, -5, 200, 100), Rect::FromBounds(100, 0, 200, 100)},
      {Rect::FromBounds(1200, 100, 200, 100), Rect::FromBounds(1080, 100, 200, 100)},
      {Rect::FromBounds(100, 790, 200, 100), Rect::FromBounds(100, 700, 200, 100)},
      {Rect::FromBounds(1250, 780, 200, 100), Rect::FromBounds(1080, 700, 200, 100)},
      {Rect::FromBounds(10, 10, 200, 100), Rect::FromBounds(10, 10, 200, 100)},
  };
  for (const auto& c : cases) EXPECT_EQ(ClampMovedFrame(c.moved, 1280, 800), c.expected);
}

TEST(AreaToolbar, SitsAboveTheFrameOrOnItsTopEdgeNearTheTop) {
  // The frame's top minus the toolbar's height and a gap of 10: 300 - 30 - 10 = 260. A result of 0
  // still fits; -1 sends the toolbar to the frame's top edge.
  EXPECT_EQ(ToolbarPosition(Rect::FromBounds(100, 300, 50, 50), 30, 96).y, 260);
  EXPECT_EQ(ToolbarPosition(Rect::FromBounds(100, 40, 50, 50), 30, 96).y, 0);
  const Point nearTop = ToolbarPosition(Rect::FromBounds(100, 39, 50, 50), 30, 96);
  EXPECT_EQ(nearTop.x, 100);
  EXPECT_EQ(nearTop.y, 39);  // on the frame's top edge
  // Only the gap scales, not the height passed in: 50 - 30 - 15 = 5.
  EXPECT_EQ(ToolbarPosition(Rect::FromBounds(0, 50, 50, 50), 30, 144).y, 5);  // gap 15 at 144 dpi
  EXPECT_EQ(ToolbarPosition(Rect::FromBounds(0, 44, 50, 50), 30, 144).y, 44);
}

TEST(AreaPresets, ParsesSizesAndRefusesCustom) {
  EXPECT_EQ(ParsePreset("1280x720"), (PresetSize{1280, 720}));
  EXPECT_EQ(ParsePreset("1920x1080"), (PresetSize{1920, 1080}));
  // A part that is not a number becomes 100 instead of failing the whole preset.
  EXPECT_EQ(ParsePreset("abcx480"), (PresetSize{100, 480}));
  EXPECT_EQ(ParsePreset("640x"), (PresetSize{640, 100}));
  EXPECT_EQ(ParsePreset("Custom size"), std::nullopt);
  EXPECT_EQ(PresetNames()[kCustomSizeIndex], "Custom size");
}

TEST(AreaFields, LimitsRiseForWideDisplaysAndNeverFall) {
  FieldLimits l = RaiseFieldLimits({}, 1280, 800);
  EXPECT_EQ(l, FieldLimits{});
  // A limit becomes the display's size plus 20 only if that is larger: 2560 + 20 = 2580, but 1440
  // + 20 is below 1980.
  l = RaiseFieldLimits(l, 2560, 1440);
  EXPECT_EQ(l, (FieldLimits{2580, 1980, 2580, 1980}));
  l = RaiseFieldLimits(l, 1920, 2160);
  EXPECT_EQ(l, (FieldLimits{2580, 2180, 2580, 2180}));
  EXPECT_EQ(ClampField(2600, l.xMax), 2580);
  EXPECT_EQ(ClampField(-3, l.xMax), 0);
  // Typed values stop at the display width itself, without the extra 20.
  EXPECT_EQ(ClampTypedX(2570, 2560), 2560);
  EXPECT_EQ(ClampTypedX(2500, 2560), 2500);
}

TEST(AreaDisplay, StaleIndexFallsBackToThePrimaryDisplay) {
  const std::vector<DisplayInfo> displays = {{Rect::FromBounds(-1920, 0, 1920, 1080)}, {Rect::FromBounds(0, 0, 1280, 800)}};
  EXPECT_EQ(OverlayDisplay(displays, 0), &displays[0]);
  // The fallback is the display starting at 0,0, not the first in the list. The pointer refers
  // into the caller's vector, so it must not outlive it.
  EXPECT_EQ(OverlayDisplay(displays, 5), &displays[1]);
  EXPECT_EQ(OverlayDisplay(displays, -1), &displays[1]);
  EXPECT_EQ(OverlayDisplay({}, 0), nullptr);
}

TEST(AreaMarkers, CoordinatesAt96And144Dpi) {
  // Braces give left, top, right and bottom edges, whereas FromBounds takes a width and height.
  const Rect sel{100, 100, 300, 200};
  const auto at96 = MarkerLines(sel, 96);
  ASSERT_EQ(at96.size(), 8u);
  // R = selection moved by 5: L 105, T 105, Rt 305, B 205; Mx 205, My 155.
  const std::vector<Point> topLeft = {{109, 94}, {94, 94}, {94, 109}};
  // The right and bottom lines lie on R itself, while the top and left ones sit 11 outside it (105
  // - 11 = 94). Corner legs are 15 long.
  const std::vector<Point> bottomRight = {{290, 205}, {305, 205}, {305, 190}};
  // A tick runs from 16 before the middle to 8 past it: 155 - 16 = 139, 155 + 8 = 163.
  const std::vector<Point> leftTick = {{94, 139}, {94, 163}};
  const std::vector<Point> bottomTick = {{189, 205}, {213, 205}};
  auto same = [](const std::vector<Point>& a, const std::vector<Point>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
  };
  EXPECT_TRUE(same(at96[0].points, topLeft));
  EXPECT_TRUE(same(at96[3].points, bottomRight));
  EXPECT_TRUE(same(at96[4].points, leftTick));
  EXPECT_TRUE(same(at96[7].points, bottomTick));
  EXPECT_EQ(MarkerPenWidth(96), 3);

  // 144 dpi: offsets 5 -> 8 (7.5 rounds up), 4 -> 6, 11 -> 17 (16.5), 15 -> 23 (22.5), 16 -> 24, 8 -> 12.
  const auto at144 = MarkerLines(sel, 144);
  // L 108, T 108, Rt 308, B 208, Mx 208, My 158.
  EXPECT_TRUE(same(at144[0].points, {{114, 91}, {91, 91}, {91, 114}}));
  EXPECT_TRUE(same(at144[1].points, {{285, 91}, {308, 91}, {308, 114}}));
  EXPECT_TRUE(same(at144[6].points, {{308, 134}, {308, 170}}));
  EXPECT_EQ(MarkerPenWidth(144), 5);  // 4.5 rounds away from zero
}

// The edge bands widen with dpi: x = 12 is inside the frame at 96 dpi but on the left band at 144.
// Away from the bands, the last argument comes back unchanged.
TEST(AreaFrameHitTest, EdgeBandsAndCorners) {
  struct Case {
    Point p;
    int dpi;
    FrameHit expected;
  } cases[] = {
      {{2, 2}, 96, FrameHit::TopLeft},      {{2, 195}, 96, FrameHit::BottomLeft}, {{2, 100}, 96, FrameHit::Left},
      {{295, 3}, 96, FrameHit::TopRight},   {{295, 195}, 96, FrameHit::BottomRight},
      {{295, 100}, 96, FrameHit::Right},    {{150, 5}, 96, FrameHit::Top},        {{150, 192}, 96, FrameHit::Bottom},
      {{150, 100}, 96, FrameHit::Client},   {{12, 100}, 96, FrameHit::Client},   {{12, 100}, 144, FrameHit::Left},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameHitTest(c.p, 300, 200, c.dpi, FrameHit::Client), c.expected) << c.p.x << "," << c.p.y;
  EXPECT_EQ(FrameHitTest({150, 100}, 300, 200, 96, FrameHit::Caption), FrameHit::Caption);
}

TEST(Magnifier, FollowsThePointerAndFlipsNearTheEdges) {
  const Rect display{0, 0, 1280, 800};
  const Point mid = MagnifierPosition({400, 300}, display, 174, 131, 96);
  EXPECT_EQ(mid.x, 416);
  EXPECT_EQ(mid.y, 316);
  // To the right it would end at 1270 + 16 + 174 = 1460, past 1280, so it flips to the other side
  // of the pointer; the height does the same.
  const Point corner = MagnifierPosition({1270, 790}, display, 174, 131, 96);
  EXPECT_EQ(corner.x, 1270 - 174 - 16);
  EXPECT_EQ(corner.y, 790 - 131 - 16);
}

TEST(Magnifier, SourceStaysOnTheDesktopAndTheCrosshairFollows) {
  // 174 / 12 = 14.5 -> 14 (to even), 131 / 12 = 10.9 -> 11.
  const Rect centre = MagnifierSource({400, 300}, 174, 131, 3, 1280, 800);
  EXPECT_EQ(centre, (Rect{386, 289, 414, 311}));
  // The pointer's offset in the source times 6: (400 - 386) * 6 = 84 and (300 - 289) * 6 = 66.
  const Point c = MagnifierCrosshair({400, 300}, centre, 3);
  EXPECT_EQ(c.x, 84);
  EXPECT_EQ(c.y, 66);
  // At an edge the source is shifted, not shrunk, so it stays 28 by 22 and the crosshair leaves
  // the middle.
  const Rect origin = MagnifierSource({0, 0}, 174, 131, 3, 1280, 800);
  EXPECT_EQ(origin, (Rect{0, 0, 28, 22}));
  const Point oc = MagnifierCrosshair({0, 0}, origin, 3);
  EXPECT_EQ(oc.x, 0);
  EXPECT_EQ(oc.y, 0);
  EXPECT_EQ(MagnifierSource({1279, 799}, 174, 131, 3, 1280, 800), (Rect{1252, 778, 1280, 800}));
}

TEST(Magnifier, HidesOverTheToolbarWithTheListOpenAndWhileDragging) {
  const Rect toolbar{100, 100, 600, 130};
  EXPECT_TRUE(MagnifierHidden({150, 110}, toolbar, false, false));
  EXPECT_FALSE(MagnifierHidden({150, 140}, toolbar, false, false));
  // Either flag hides the magnifier by itself, even with the pointer below the toolbar.
  EXPECT_TRUE(MagnifierHidden({150, 140}, toolbar, true, false));
  EXPECT_TRUE(MagnifierHidden({150, 140}, toolbar, false, true));
}

TEST(AreaLog, SelectionLines) {
  EXPECT_EQ(AreaSelectionLogLine(false, 100, 120, 640, 480), "Video Selection left: 100, top: 120, width: 640, height: 480");
  EXPECT_EQ(AreaSelectionLogLine(true, -5, 0, 1, 2), "Image Selection left: -5, top: 0, width: 1, height: 2");
}

}  // namespace
}  // namespace krv
