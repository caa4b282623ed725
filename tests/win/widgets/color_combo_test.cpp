#include <gtest/gtest.h>

#include "widgets/color_combo_win.hpp"

namespace krv {
namespace {

// Arrows and the wheel pass over "Custom..." (a selection change with the list closed): the
// colour dialog must not open (it would block here) and the colour stays the one before.
TEST(ColorCombo, PassingOverCustomKeepsTheColourWithoutTheDialog) {
  HWND window = CreateWindowExW(0, L"STATIC", L"page", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  HWND combo = ColorCombo::Create(window, 10, 10, 150, 200);
  ASSERT_TRUE(ColorCombo::IsColorCombo(combo));
  EXPECT_FALSE(ColorCombo::IsColorCombo(window));
  ColorCombo::SetColor(combo, RGB(255, 0, 0));
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  struct Case {
    const char* name;
    int index;  // -1: the last item, "Custom..."
    COLORREF after;
  } cases[] = {
      {"arrow onto a standard colour", 0, RGB(0, 0, 0)},
      {"arrow onto Custom...", -1, RGB(0, 0, 0)},
      {"wheel back to a colour", 9, RGB(255, 0, 0)},
  };
  for (const auto& c : cases) {
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(c.index < 0 ? count - 1 : c.index), 0);
    ColorCombo::SelChanged(combo);
    EXPECT_EQ(ColorCombo::Color(combo), c.after) << c.name;
  }
  // A real colour selected: choosing does nothing more.
  EXPECT_FALSE(ColorCombo::PickIfCustom(combo));
  DestroyWindow(window);
}

}  // namespace
}  // namespace krv
