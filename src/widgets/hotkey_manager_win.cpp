/*
 * Translates menu-shortcut codes to RegisterHotKey's modifier flags and back, and remembers the
 * ids it registered so that ClearHotKeys can release them.
 */
#include "widgets/hotkey_manager_win.hpp"

namespace krv {

int HotKeyManager::AddHotKey(uint32_t combination) {
  const UINT vk = combination & 0xFF;
  if (!vk) return 0;
  UINT mods = MOD_NOREPEAT;
  if (combination & 0x2000) mods |= MOD_SHIFT;
  if (combination & 0x4000) mods |= MOD_CONTROL;
  if (combination & 0x8000) mods |= MOD_ALT;
  // The number is used up even if registration fails, so ids are not reused.
  const int id = nextId_++;
  if (!RegisterHotKey(owner_, id, mods, vk)) return 0;
  ids_.push_back(id);
  return id;
}

void HotKeyManager::ClearHotKeys() {
  for (int id : ids_) UnregisterHotKey(owner_, id);
  ids_.clear();
}

// MOD_CONTROL in the low word and 0x4B in the high word give 0x404B.
uint32_t HotKeyManager::CombinationOf(LPARAM lp) {
  const UINT mods = LOWORD(lp);
  uint32_t c = HIWORD(lp) & 0xFF;
  if (mods & MOD_SHIFT) c |= 0x2000;
  if (mods & MOD_CONTROL) c |= 0x4000;
  if (mods & MOD_ALT) c |= 0x8000;
  return c;
}

}  // namespace krv
