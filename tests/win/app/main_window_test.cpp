/*
 * Drives a real main window through its state, host interfaces and window messages, without a
 * person at the screen. One test sends DPI changes during and after a recording, one follows
 * LastSavedFile through balloons and a click, and one looks up menu components. Each builds its
 * own window, so no state passes between them.
 */
#include "app/main_window_win.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

RECT ChildRect(HWND child) {
  // Relative to the parent, so moving the main window does not change the result.
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(MainWindow, DpiChangeDuringARecordingOnlyRescales) {
  TKRV_SREC_Main main;
  ASSERT_TRUE(main.Create(true));
  const HWND panel = main.Find("FlatPanel1")->hwnd, rec = main.Find("rec_button")->hwnd;
  // Marks the program as recording until Leave() is called; the first DPI message must fall inside
  // that span.
  ActivityScope recording = main.State().Activities.Enter(Activity::Recording);
  static_cast<RecordingHost&>(main).ShowRecordingPanel(RecordingPanelLayout::Compact);
  const RECT before = ChildRect(panel);

  // The window's own rectangle is suggested, so the message asks for no new size, and a moved
  // panel would point to a new layout.
  RECT suggested;
  GetWindowRect(main.Handle(), &suggested);
  SendMessageW(main.Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(main.State().BusyState(), kBusyRecording);
  EXPECT_TRUE(SameRect(ChildRect(panel), before)) << ChildRect(panel).left << "," << ChildRect(panel).top;
  // Reads the button's own style bit, since IsWindowVisible also depends on the parents.
  EXPECT_FALSE(GetWindowLongPtrW(rec, GWL_STYLE) & WS_VISIBLE);

  // Idle, the control panel is laid out anew.
  static_cast<RecordingHost&>(main).ShowControlPanel();
  recording.Leave();
  SendMessageW(main.Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(main.State().BusyState(), kBusyIdle);
}

// A click opens the announced file once; a later balloon that names no file must not make a
// click open the old one.
TEST(MainWindow, BalloonClickBelongsToTheBalloonThatNamesTheFile) {
  TKRV_SREC_Main main;
  ASSERT_TRUE(main.Create(true));
  const std::string file = "C:\\nowhere\\Recording_1.mp4";
  main.State().LastSavedFile = file;
  main.ShowBalloon("Saved:\r" + file, BalloonIcon::Info, 1);
  EXPECT_EQ(main.State().LastSavedFile, file);
  static_cast<RecordingHost&>(main).ShowBalloon(kProgramTitle, "Dropped frames", NoticeIcon::Warning, 1);
  EXPECT_EQ(main.State().LastSavedFile, "");

  main.State().LastSavedFile = file;
  static_cast<ScreenshotHost&>(main).ShowSnapshotBalloon(kProgramTitle, "Could not be saved", true, 1);
  EXPECT_EQ(main.State().LastSavedFile, "");

  main.State().LastSavedFile = file;
  // The tray event travels in the low word of lParam.
  SendMessageW(main.Handle(), kTrayCallbackMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 0));
  EXPECT_EQ(main.State().LastSavedFile, "");
}

// Language files name the screenshot items by these components.
TEST(MainWindow, ScreenshotMenuItemsCarryTheirComponentNames) {
  TKRV_SREC_Main main;
  ASSERT_TRUE(main.Create(true));
  for (const char* name : {"MenuItem3", "MenuItem4", "MenuItem5", "MenuItem9", "MenuItem10", "MenuItem11"}) {
    const FormComponent* c = main.Find(name);
    // Stops here on null, since the next check reads through the pointer.
    ASSERT_NE(c, nullptr) << name;
    EXPECT_TRUE(c->caption) << name;
  }
}

}  // namespace
}  // namespace krv
