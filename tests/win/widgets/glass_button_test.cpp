#include <gtest/gtest.h>

#include "widgets/controls_win.hpp"

namespace krv {
namespace {

// A window under a modal dialog is disabled; its buttons must not act on a click that another
// program (or a stale message) sends them.
TEST(GlassButton, ActsOnAClickOnlyWhenItAndItsWindowAreEnabled) {
  HWND window = CreateWindowExW(0, L"STATIC", L"panel", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  HWND button = GlassButton::Create(window, "Stop", 10, 10, 80, 30);
  ASSERT_NE(button, nullptr);
  int clicks = 0;
  GlassButton::SetOnClick(button, [&] { ++clicks; });
  struct Case {
    const char* name;
    bool windowEnabled, buttonEnabled;
    int clicksAfter;
  } cases[] = {
      {"both enabled", true, true, 1},
      {"window under a modal dialog", false, true, 1},
      {"button disabled", true, false, 1},
      {"enabled again", true, true, 2},
  };
  for (const auto& c : cases) {
    EnableWindow(window, c.windowEnabled);
    EnableWindow(button, c.buttonEnabled);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, c.clicksAfter) << c.name;
  }
  DestroyWindow(window);
}

}  // namespace
}  // namespace krv
