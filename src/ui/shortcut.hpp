#pragma once
// Menu-shortcut codes: low byte the virtual key, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
#include <cstdint>
#include <functional>
#include <string>

namespace krv {

// The system's name of a virtual key (keyboard layout), or empty.
using KeyNameLookup = std::function<std::string(uint8_t virtualKey)>;

// "Shift+Ctrl+F" style text of a shortcut code. Keys without a text of our own (Print Screen,
// Pause, punctuation, numpad operators) are named by `systemName`; empty for 0 or a key
// nobody names.
std::string ShortcutToText(uint16_t shortcut, const KeyNameLookup& systemName = {});

inline constexpr uint16_t kShortcutShift = 0x2000, kShortcutCtrl = 0x4000, kShortcutAlt = 0x8000;

struct ShortcutKeys {
  uint8_t vk = 0;
  bool shift = false, ctrl = false, alt = false;
  bool operator==(const ShortcutKeys&) const = default;
};

// The code of a key with its modifiers, and back. A modifier key on its own gives 0.
uint16_t MakeShortcut(const ShortcutKeys& keys);
ShortcutKeys SplitShortcut(uint16_t shortcut);
// Shift, Ctrl, Alt and the Windows keys, either side.
bool IsModifierKey(uint8_t vk);

}  // namespace krv
