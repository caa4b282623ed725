#pragma once
// Menu-shortcut codes: low byte the virtual key, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
// One naming function serves the menus, the hotkey fields and the log, and one rule decides
// which combinations may become system-wide hotkeys.
#include <cstdint>
#include <functional>
#include <string>

namespace krv {

// The system's name of a virtual key (keyboard layout), or empty.
using KeyNameLookup = std::function<std::string(uint8_t virtualKey)>;

// "Shift+Ctrl+F" style text of a shortcut code. Punctuation keys, whose printed sign depends
// on the keyboard layout, are named by `systemName` first, then by their US sign; empty for 0
// or a key nobody names.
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

// Keys people bind without Ctrl or Alt: F1-F24, Print Screen, Pause, Scroll Lock and the
// media and browser keys. No program types text with them.
bool IsSoloKey(uint8_t vk);

// Whether a pressed combination may become a system-wide hotkey. A hotkey takes its keys away
// from every program, so a plain typing key needs Ctrl or Alt.
enum class HotkeyVerdict {
  Accepted,
  NeedsCtrlOrAlt,    // a typing key (letter, Space, Enter, arrows, ...) without Ctrl or Alt
  WindowsKey,        // the stored code has no place for the Windows key
  ReservedBySystem,  // Alt+Tab, Alt+Esc, Ctrl+Esc, Ctrl+Alt+Del, Alt+F4 belong to Windows
};
HotkeyVerdict CheckHotkey(const ShortcutKeys& keys, bool windowsKey = false);
// Why a combination was refused, through `translate` (which gets the English text); empty
// when accepted.
std::string HotkeyVerdictText(HotkeyVerdict verdict, const std::function<std::string(const std::string&)>& translate);

}  // namespace krv
