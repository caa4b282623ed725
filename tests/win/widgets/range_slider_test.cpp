/*
 * Drives a two-thumb slider through its setters and through mouse messages, and compares its
 * positions with what its callbacks recorded. Each test gets a fresh slider with range 0 to 99 and
 * a thumb at each end. The callbacks write to the fixture's vectors and counters, which the tests
 * read.
 */
#include "widgets/range_slider_win.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace krv {
namespace {

class RangeSliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 420, 60, nullptr, nullptr, nullptr, nullptr);
    slider = RangeSlider::Create(parent, 10, 10, 400, 30);
    ASSERT_NE(slider, nullptr);
    RangeSlider::SetRange(slider, 0, 99);
    RangeSlider::SetMinPos(slider, 0);
    RangeSlider::SetMaxPos(slider, 99);
    // Attached after the starting positions are set, so the vectors begin empty.
    RangeSlider::SetEvents(slider, {[this](int v) { lows.push_back(v); }, [this](int v) { highs.push_back(v); },
                                    [this] { ++downs; }, [this] { ++ups; }});
  }
  void TearDown() override { DestroyWindow(parent); }

  HWND parent = nullptr, slider = nullptr;
  std::vector<int> lows, highs;
  int downs = 0, ups = 0;
};

TEST_F(RangeSliderTest, ThumbsStayInRangeAndInOrder) {
  RangeSlider::SetMaxPos(slider, 100);  // above the range: stays at 99, no change
  EXPECT_EQ(RangeSlider::MaxPos(slider), 99);
  EXPECT_TRUE(highs.empty());
  RangeSlider::SetMinPos(slider, 40);
  RangeSlider::SetMaxPos(slider, 20);  // below the lower thumb: stops there
  EXPECT_EQ(RangeSlider::MaxPos(slider), 40);
  RangeSlider::SetMinPos(slider, 70);  // above the upper thumb: stops there
  EXPECT_EQ(RangeSlider::MinPos(slider), 40);
  // One entry per real change: 70 was cut to 40, where the lower thumb already stood, so it
  // reported nothing.
  EXPECT_EQ(lows, std::vector<int>{40});
  EXPECT_EQ(highs, std::vector<int>{40});
}

TEST_F(RangeSliderTest, MouseMovesTheNearerThumbAndReportsButtons) {
  RangeSlider::SetMinPos(slider, 20);
  RangeSlider::SetMaxPos(slider, 80);
  // The setters report too, so their 20 and 80 must go before the mouse's entries are counted.
  lows.clear();
  highs.clear();
  RECT rc;
  GetClientRect(slider, &rc);
  const int y = rc.bottom / 2;
  // A tenth of the width is roughly position 10, nearer to 20 than to 80.
  SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.right / 10, y));  // near the lower thumb
  SendMessageW(slider, WM_LBUTTONUP, 0, MAKELPARAM(rc.right / 10, y));
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  ASSERT_EQ(lows.size(), 1u);
  EXPECT_LT(lows[0], 20);
  EXPECT_TRUE(highs.empty());
  SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.right - 2, y));  // beyond the upper thumb
  // The drag leaves the client area, yet the upper thumb must end at 99.
  SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(rc.right + 50, y));
  SendMessageW(slider, WM_LBUTTONUP, 0, MAKELPARAM(rc.right + 50, y));
  EXPECT_EQ(RangeSlider::MaxPos(slider), 99);
  EXPECT_EQ(RangeSlider::MinPos(slider), lows[0]);
}

}  // namespace
}  // namespace krv
