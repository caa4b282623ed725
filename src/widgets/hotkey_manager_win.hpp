#pragma once
// System-wide hotkeys in the menu-shortcut encoding (virtual key | 0x2000 Shift | 0x4000 Ctrl
// | 0x8000 Alt), delivered to the owner window as WM_HOTKEY.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace krv {

class HotKeyManager {
 public:
  explicit HotKeyManager(HWND owner) : owner_(owner) {}
  HotKeyManager(const HotKeyManager&) = delete;
  HotKeyManager& operator=(const HotKeyManager&) = delete;
  ~HotKeyManager() { ClearHotKeys(); }

  // Registers one combination; 0 when the system refuses it (another program holds it).
  int AddHotKey(uint32_t combination);
  void ClearHotKeys();
  // The combination a WM_HOTKEY reports.
  static uint32_t CombinationOf(LPARAM lp);

 private:
  HWND owner_;
  std::vector<int> ids_;
  int nextId_ = 1;
};

}  // namespace krv
