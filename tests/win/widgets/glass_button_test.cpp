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

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// From the keyboard: Space acts when it is let go, Enter at once; other keys do nothing.
TEST(GlassButton, SpaceAndEnterClickIt) {
  HWND window = CreateWindowExW(0, L"STATIC", L"panel", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  HWND button = GlassButton::Create(window, "&Apply", 10, 10, 80, 30);
  int clicks = 0;
  GlassButton::SetOnClick(button, [&] { ++clicks; });
  struct Case {
    const char* name;
    UINT msg;
    WPARAM key;
    int clicksAfter;
  } cases[] = {
      {"Space pressed", WM_KEYDOWN, VK_SPACE, 0}, {"Space released", WM_KEYUP, VK_SPACE, 1},
      {"Enter", WM_KEYDOWN, VK_RETURN, 2},       {"a letter", WM_KEYDOWN, 'A', 2},
      {"Space released unpressed", WM_KEYUP, VK_SPACE, 2},
  };
  for (const auto& c : cases) {
    SendMessageW(button, c.msg, c.key, c.msg == WM_KEYUP ? (1u << 31) | (1u << 30) : 0);
    Pump();
    EXPECT_EQ(clicks, c.clicksAfter) << c.name;
  }
  // Enter goes to the button, not to the dialog's default command.
  MSG enter{button, WM_KEYDOWN, VK_RETURN, 0};
  EXPECT_TRUE(SendMessageW(button, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTMESSAGE);
  EXPECT_TRUE(SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON);
  DestroyWindow(window);
}

}  // namespace
}  // namespace krv
