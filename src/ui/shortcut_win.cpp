#include "ui/shortcut_win.hpp"

#include <windows.h>

#include "platform/text_win.hpp"
#include "ui/shortcut.hpp"

namespace krv {
namespace {

// The sign the layout prints on a key (asked only for punctuation keys).
std::string LayoutKeyName(uint8_t vk) {
  const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  if (scan == 0) return {};
  wchar_t buf[64] = {};
  const int n = GetKeyNameTextW(static_cast<LONG>(scan << 16), buf, 64);
  return n > 0 ? Narrow(std::wstring(buf, static_cast<size_t>(n))) : std::string();
}

}  // namespace

std::string KeyText(uint16_t shortcut) { return ShortcutToText(shortcut, LayoutKeyName); }

}  // namespace krv
