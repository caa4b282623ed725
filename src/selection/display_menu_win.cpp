/*
 * Rebuilds a Win32 menu from a display model by emptying it first and then appending the model's
 * items in order as radio-style entries.
 */
#include "selection/display_menu_win.hpp"

#include "platform/text_win.hpp"

namespace krv {

void FillDisplaySubmenu(HMENU submenu, const DisplayMenuModel& model, UINT firstId) {
  if (!submenu) return;
  while (GetMenuItemCount(submenu) > 0) DeleteMenu(submenu, 0, MF_BYPOSITION);
  for (const auto& item : model.items) {
    const std::wstring caption = Widen(item.caption);
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    mii.fType = MFT_STRING | MFT_RADIOCHECK;
    mii.fState = item.checked ? MFS_CHECKED : MFS_UNCHECKED;
    // The command follows the tag, not the position: firstId 100 and tag 2 give 102.
    mii.wID = firstId + static_cast<UINT>(item.tag);
    mii.dwTypeData = const_cast<wchar_t*>(caption.c_str());
    InsertMenuItemW(submenu, static_cast<UINT>(GetMenuItemCount(submenu)), TRUE, &mii);
  }
}

}  // namespace krv
