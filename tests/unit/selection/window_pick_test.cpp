/*
 * Checks the rules for picking a window on screen: which window classes are passed over, what the
 * label says, where the highlight frame goes and what is logged. Windows are represented by plain
 * handles, class names and rectangles, and the translator is passed in as a function, so no real
 * window is needed.
 */
#include "selection/window_pick.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

// Matches the bare English text, so the label must translate the prompt before padding it with
// spaces. Other text comes back unchanged.
std::string German(const std::string& s) {
  if (s == "Click here to select this window") return "Hier klicken, um dieses Fenster zu waehlen";
  if (s == "Click here to select") return "Hier klicken";
  return s;
}

TEST(WindowPick, DesktopBackgroundIsSkipped) {
  EXPECT_TRUE(IsSkippedWindowClass("WorkerW"));
  EXPECT_TRUE(IsSkippedWindowClass("Progman"));
  // Class names must match whole and in the same case.
  EXPECT_FALSE(IsSkippedWindowClass("workerw"));
  EXPECT_FALSE(IsSkippedWindowClass("ProgmanX"));
  EXPECT_FALSE(IsSkippedWindowClass("Notepad"));
}

TEST(WindowPick, LabelTextsForNarrowAndLowFrames) {
  const auto id = [](const std::string& s) { return s; };
  EXPECT_EQ(PickerLabelText("  Editor  ", 800, 600, id), "  Editor  \r\r   Click here to select this window   ");
  // The height is tested first: at 80 the title is dropped and the long prompt stays, although 300
  // is narrow enough for the short one at height 85. The title is trimmed before it is padded.
  EXPECT_EQ(PickerLabelText("Editor", 300, 80, id), "   Click here to select this window   ");
  EXPECT_EQ(PickerLabelText("Editor", 300, 85, id), "  Editor  \r\r   Click here to select   ");
  EXPECT_EQ(PickerLabelText("Editor", 310, 85, id), "  Editor  \r\r   Click here to select this window   ");
  EXPECT_EQ(PickerLabelText("Editor", 800, 600, German), "  Editor  \r\r   Hier klicken, um dieses Fenster zu waehlen   ");
  EXPECT_EQ(PickerLabelText("Editor", 200, 600, German), "  Editor  \r\r   Hier klicken   ");
  EXPECT_EQ(PickerLabelMaxWidth(300), 280);
}

TEST(WindowPick, FrameIsHeldToItsDisplay) {
  const Rect display{0, 0, 1280, 800};
  // A maximised window reaching a few pixels past the display.
  EXPECT_EQ(PickerFrameBounds({-8, -8, 1288, 808}, display), Rect::FromBounds(0, 0, 1280, 800));
  EXPECT_EQ(PickerFrameBounds({100, 100, 420, 340}, display), Rect::FromBounds(100, 100, 320, 240));
  // Right and bottom edges are not pulled in.
  EXPECT_EQ(PickerFrameBounds({1100, 700, 1420, 940}, display), Rect::FromBounds(1100, 700, 320, 240));
  // A second display left of the primary one.
  EXPECT_EQ(PickerFrameBounds({-1930, 10, -1000, 500}, {-1920, 0, 0, 1080}), Rect::FromBounds(-1920, 10, 930, 490));
  // Halves are dropped: 221 / 2 gives 110 and 199 / 2 gives 99.
  const Point c = CentredIn(321, 240, 100, 41);
  EXPECT_EQ(c.x, 110);
  EXPECT_EQ(c.y, 99);
}

TEST(WindowPick, LogLines) {
  // Handles are written as upper-case hexadecimal without a prefix or leading zeros.
  EXPECT_EQ(PickDescription(0x1A2B, "Button", true, 0x3C, "#32770"),
            "ClassName: 1A2B [Button]\r\nTop level: 3C [#32770]");
  EXPECT_EQ(PickDescription(0xabc, "Notepad", false, 0xabc, "Notepad"), "ClassName: ABC [Notepad]");
  EXPECT_EQ(WindowSelectionLogLine(0x10ab, Rect::FromBounds(0, 0, 1280, 800)),
            "Window 10AB; Selection left: 0, top: 0, width: 1280, height: 800");
}

}  // namespace
}  // namespace krv
