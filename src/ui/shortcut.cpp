#include "ui/shortcut.hpp"

namespace krv {
namespace {

std::string KeyName(uint8_t vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
  if (vk >= 0x70 && vk <= 0x87) return std::string("F").append(std::to_string(vk - 0x70 + 1));
  if (vk >= 0x60 && vk <= 0x69) return std::string("Num ").append(std::to_string(vk - 0x60));
  switch (vk) {
    case 0x08: return "BkSp";
    case 0x09: return "Tab";
    case 0x0D: return "Enter";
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
    case 0x2D: return "Ins";
    case 0x2E: return "Del";
  }
  return {};
}

}  // namespace

std::string ShortcutToText(uint16_t shortcut, const KeyNameLookup& systemName) {
  const uint8_t vk = static_cast<uint8_t>(shortcut & 0xFF);
  std::string key = KeyName(vk);
  if (key.empty() && vk != 0 && systemName) key = systemName(vk);
  if (key.empty()) return {};
  std::string text;
  text.reserve(16 + key.size());
  if (shortcut & 0x2000) text.append("Shift+");
  if (shortcut & 0x4000) text.append("Ctrl+");
  if (shortcut & 0x8000) text.append("Alt+");
  text.append(key);
  return text;
}

bool IsModifierKey(uint8_t vk) {
  return (vk >= 0x10 && vk <= 0x12) || vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA5);
}

uint16_t MakeShortcut(const ShortcutKeys& k) {
  if (k.vk == 0 || IsModifierKey(k.vk)) return 0;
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

}  // namespace krv
