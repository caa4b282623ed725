/*
 * Checks in one table how a window's edges are cut to its display and to a maximum size: Edges
 * hold left, top, right and bottom, the resulting Rect a position and a size, so a window from
 * 1000 to 1400 on a display ending at 1280 is 280 wide.
 */
#include "screenfilter/window_area.hpp"

#include <gtest/gtest.h>

namespace krv::screen {
namespace {

const Edges kPrimary{0, 0, 1280, 800};
const Edges kLeft{-1920, 0, 0, 1080};

TEST(WindowCaptureArea, ClipsTheWindowToItsDisplay) {
  struct Case {
    const char* what;
    Edges window;
    Edges display;
    int32_t maxWidth, maxHeight;
    // Empty when window and display do not overlap. The maximum never enlarges: a 100 x 50 window
    // stays that size under 640 x 480.
    std::optional<Rect> area;
  } cases[] = {
      {"inside", {100, 50, 740, 530}, kPrimary, 640, 480, Rect{100, 50, 640, 480}},
      // Maximised: the rectangle reaches 8 pixels past every edge of the display.
      {"maximised", {-8, -8, 1288, 808}, kPrimary, 1296, 816, Rect{0, 0, 1280, 800}},
      {"maximised, size from before", {-8, -8, 1288, 808}, kPrimary, 1280, 800, Rect{0, 0, 1280, 800}},
      {"maximised on a display left of the primary", {-1928, -8, 8, 1088}, kLeft, 1936, 1096,
       Rect{-1920, 0, 1920, 1080}},
      {"partly off the right edge", {1000, 100, 1400, 400}, kPrimary, 400, 300, Rect{1000, 100, 280, 300}},
      {"smaller than the recording", {10, 10, 110, 60}, kPrimary, 640, 480, Rect{10, 10, 100, 50}},
      {"off the display", {1300, 0, 1500, 200}, kPrimary, 200, 200, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowCaptureArea(c.window, c.display, c.maxWidth, c.maxHeight), c.area) << c.what;
  }
}

}  // namespace
}  // namespace krv::screen
