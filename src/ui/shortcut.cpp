/*
 * Converts between 16-bit shortcut codes, their key and modifier parts and their display text, and
 * judges which combinations may become hotkeys. For the text, a key passes from a fixed name table
 * to the caller's lookup and then to a US sign, and the first name that is not empty wins.
 * Building a code and building a text refuse modifier keys through the same test, so what gives
 * code 0 also has no text. No state is kept between calls.
 */
#include "ui/shortcut.hpp"

namespace krv {
namespace {

// Names of the keys whose name does not depend on the keyboard layout.
std::string KeyName(uint8_t vk) {
  // Digit and letter keys have their ASCII codes as virtual keys, so the byte is its own name:
  // 0x46 gives "F".
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
  // F1 is 0x70, so 0x7B gives 0x7B - 0x70 + 1 = 12, "F12".
  if (vk >= 0x70 && vk <= 0x87) return std::string("F").append(std::to_string(vk - 0x70 + 1));
  if (vk >= 0x60 && vk <= 0x69) return std::string("NumPad").append(std::to_string(vk - 0x60));
  switch (vk) {
    case 0x03: return "Break";
    case 0x08: return "BkSp";
    case 0x09: return "Tab";
    case 0x0C: return "Clear";
    case 0x0D: return "Enter";
    case 0x13: return "Pause";
    case 0x14: return "Caps Lock";
    case 0x1B: return "Esc";
    case 0x20: return "Space";
    case 0x21: return "PgUp";
    case 0x22: return "PgDn";
    case 0x23: return "End";
    case 0x24: return "Home";
    case 0x25: return "Left";
    case 0x26: return "Up";
    case 0x27: return "Right";
    case 0x28: return "Down";
    case 0x2C: return "Print Screen";
    case 0x2D: return "Ins";
    case 0x2E: return "Del";
    case 0x5D: return "Menu";
    case 0x5F: return "Sleep";
    case 0x6A: return "NumPad*";
    case 0x6B: return "NumPad+";
    case 0x6C: return "NumPad,";
    case 0x6D: return "NumPad-";
    case 0x6E: return "NumPad.";
    case 0x6F: return "NumPad/";
    case 0x90: return "Num Lock";
    case 0x91: return "Scroll Lock";
    case 0xA6: return "Browser Back";
    case 0xA7: return "Browser Forward";
    case 0xA8: return "Browser Refresh";
    case 0xA9: return "Browser Stop";
    case 0xAA: return "Browser Search";
    case 0xAB: return "Browser Favorites";
    case 0xAC: return "Browser Home";
    case 0xAD: return "Volume Mute";
    case 0xAE: return "Volume Down";
    case 0xAF: return "Volume Up";
    case 0xB0: return "Next Track";
    case 0xB1: return "Previous Track";
    case 0xB2: return "Media Stop";
    case 0xB3: return "Play/Pause";
    case 0xB4: return "Mail";
    case 0xB5: return "Media Select";
    case 0xB6: return "Launch App1";
    case 0xB7: return "Launch App2";
  }
  // Empty tells ShortcutToText to try its next source.
  return {};
}

// The signs of the punctuation keys on a US keyboard, for layouts that name none.
std::string UsSign(uint8_t vk) {
  switch (vk) {
    case 0xBA: return ";";
    case 0xBB: return "=";
    case 0xBC: return ",";
    case 0xBD: return "-";
    case 0xBE: return ".";
    case 0xBF: return "/";
    case 0xC0: return "`";
    case 0xDB: return "[";
    case 0xDC: return "\\";
    case 0xDD: return "]";
    case 0xDE: return "'";
    case 0xE2: return "\\";
  }
  return {};
}

}  // namespace

std::string ShortcutToText(uint16_t shortcut, const KeyNameLookup& systemName) {
  const uint8_t vk = static_cast<uint8_t>(shortcut & 0xFF);
  if (vk == 0 || IsModifierKey(vk)) return {};
  std::string key = KeyName(vk);
  // Calling an empty std::function throws, and the header's default argument is one, so it is
  // tested first.
  if (key.empty() && systemName) key = systemName(vk);
  if (key.empty()) key = UsSign(vk);
  if (key.empty()) return {};
  std::string text;
  // "Shift+Ctrl+Alt+" has 15 characters, so 16 covers the longest prefix.
  text.reserve(16 + key.size());
  // The order of these tests is the order in the text: 24646 is 0x6046 and gives "Shift+Ctrl+F".
  if (shortcut & kShortcutShift) text.append("Shift+");
  if (shortcut & kShortcutCtrl) text.append("Ctrl+");
  if (shortcut & kShortcutAlt) text.append("Alt+");
  text.append(key);
  return text;
}

bool IsModifierKey(uint8_t vk) {
  // The codes for either side of Shift, Ctrl and Alt, then the two Windows keys, then the separate
  // left and right codes.
  return (vk >= 0x10 && vk <= 0x12) || vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA5);
}

uint16_t MakeShortcut(const ShortcutKeys& k) {
  if (k.vk == 0 || IsModifierKey(k.vk)) return 0;
  // The key fills the low byte and the flags start at 0x2000, so they cannot collide: Ctrl+Alt+F
  // is 0x46 | 0x4000 | 0x8000 = 49222.
  uint16_t code = k.vk;
  if (k.shift) code |= kShortcutShift;
  if (k.ctrl) code |= kShortcutCtrl;
  if (k.alt) code |= kShortcutAlt;
  return code;
}

ShortcutKeys SplitShortcut(uint16_t code) {
  return {static_cast<uint8_t>(code & 0xFF), (code & kShortcutShift) != 0, (code & kShortcutCtrl) != 0,
          (code & kShortcutAlt) != 0};
}

namespace {
bool IsFunctionKey(uint8_t vk) { return vk >= 0x70 && vk <= 0x87; }
}  // namespace

bool IsSoloKey(uint8_t vk) {
  return IsFunctionKey(vk) || vk == 0x2C /* Print Screen */ || vk == 0x13 /* Pause */ || vk == 0x03 /* Break */ ||
         vk == 0x91 /* Scroll Lock */ || (vk >= 0xA6 && vk <= 0xB7) /* browser, volume, media, launch */;
}

HotkeyVerdict CheckHotkey(const ShortcutKeys& k, bool windowsKey) {
  // ShortcutKeys has no field for this key; without the refusal, Win+Ctrl+F would pass and be kept
  // as Ctrl+F.
  if (windowsKey) return HotkeyVerdict::WindowsKey;
  constexpr uint8_t kTab = 0x09, kEsc = 0x1B, kDel = 0x2E, kF4 = 0x73;
  // Must come before the general Ctrl or Alt acceptance, which would let these through. Shift is
  // not looked at, so Shift+Alt+Tab is refused too, while Ctrl+Alt+F4 matches none of the three
  // cases.
  if ((k.alt && !k.ctrl && (k.vk == kTab || k.vk == kEsc || k.vk == kF4)) || (k.ctrl && !k.alt && k.vk == kEsc) ||
      (k.ctrl && k.alt && k.vk == kDel))
    return HotkeyVerdict::ReservedBySystem;
  if (k.ctrl || k.alt) return HotkeyVerdict::Accepted;
  // Shift alone turns only the function keys into another key nobody types with.
  if (IsSoloKey(k.vk) && (!k.shift || IsFunctionKey(k.vk))) return HotkeyVerdict::Accepted;
  // Shift+Pause ends here, whereas Shift+F5 was accepted above.
  return HotkeyVerdict::NeedsCtrlOrAlt;
}

// `translate` is called untested for every refusal, so it must hold a function unless the verdict
// is Accepted.
std::string HotkeyVerdictText(HotkeyVerdict v, const std::function<std::string(const std::string&)>& translate) {
  switch (v) {
    case HotkeyVerdict::Accepted: return {};
    case HotkeyVerdict::NeedsCtrlOrAlt:
      return translate("Add Ctrl or Alt: as a hotkey this key would no longer reach any other program.");
    case HotkeyVerdict::WindowsKey: return translate("The Windows key cannot be part of a hotkey here; use Ctrl or Alt.");
    case HotkeyVerdict::ReservedBySystem: return translate("Windows keeps this combination for itself.");
  }
  return {};
}

}  // namespace krv
