#pragma once
// The text of a shortcut code as the menus, the hotkey fields and the log show it: our own
// names, and the keyboard layout's signs for the punctuation keys.
#include <cstdint>
#include <string>

namespace krv {

std::string KeyText(uint16_t shortcut);

}  // namespace krv
