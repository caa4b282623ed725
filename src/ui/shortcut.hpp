#pragma once
// Menu-shortcut codes: low byte the virtual key, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
#include <cstdint>
#include <string>

namespace krv {

// "Shift+Ctrl+F" style text of a shortcut code; empty for 0 or an unnamed key.
std::string ShortcutToText(uint16_t shortcut);

}  // namespace krv
