#pragma once
// Renders the display menu model into the "Select Default Display" submenu.
#include <windows.h>

#include "selection/display.hpp"

namespace krv {

// Replaces every item of `submenu` with one radio item per display (command firstId + tag,
// caption, check mark). Whether the submenu itself is shown is the caller's (model.visible).
void FillDisplaySubmenu(HMENU submenu, const DisplayMenuModel& model, UINT firstId);

}  // namespace krv
