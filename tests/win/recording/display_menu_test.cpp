/*
 * Checks the list of displays against the system's screen size, then the submenu built from a
 * planned model. The plan is made for three displays whatever the machine has, so the menu test
 * needs no real monitors.
 */
#include "selection/display_menu_win.hpp"

#include <gtest/gtest.h>

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

TEST(Displays, TheVirtualScreenIsOneDisplay) {
  const auto displays = EnumerateDisplays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].bounds, Rect::FromBounds(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
}

TEST(Displays, SubmenuHoldsOneRadioItemPerDisplay) {
  UniqueMenu menu(CreatePopupMenu());
  // Filling must clear old items, or the count would be 4.
  AppendMenuW(menu.get(), MF_STRING, 1, L"left over");
  const auto plan = PlanDisplayMenu(3, 2, "Display");
  FillDisplaySubmenu(menu.get(), plan.model, 41000);
  ASSERT_EQ(GetMenuItemCount(menu.get()), 3);
  for (int i = 0; i < 3; ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    mii.dwTypeData = text;
    mii.cch = 64;
    ASSERT_TRUE(GetMenuItemInfoW(menu.get(), static_cast<UINT>(i), TRUE, &mii));
    // Ids follow the position, 41000 to 41002, while the captions count from 1.
    EXPECT_EQ(mii.wID, 41000u + static_cast<UINT>(i));
    EXPECT_TRUE(mii.fType & MFT_RADIOCHECK);
    EXPECT_EQ((mii.fState & MFS_CHECKED) != 0, i == 2);
    EXPECT_EQ(Narrow(text), "Display " + std::to_string(i + 1));
  }
}

}  // namespace
}  // namespace krv
