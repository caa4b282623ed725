#pragma once
// A field that records one key combination as a menu-shortcut code (virtual key | 0x2000
// Shift | 0x4000 Ctrl | 0x8000 Alt). Its window text is the combination's text, so the
// dialog's translation and tests read it like any caption. Backspace or Delete alone clears
// it to "None", Tab and Shift+Tab move on, Esc alone is the dialog's Cancel; every other
// press is offered to the validator and a refused one leaves the field as it was.
//
// Not the system's hotkey control: its rules act on modifier sets for every key alike (it
// cannot take F10 alone but refuse K alone), it silently swaps in a substitute modifier
// instead of refusing with a reason, it names keys by the layout rather than as the menus do,
// and its code (HOTKEYF_* in the high byte, with an "extended key" bit) is not the stored
// menu-shortcut code.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace krv {

class HotKeyEdit {
 public:
  using Formatter = std::function<std::string(uint16_t code)>;
  // Why a pressed combination cannot be taken (empty: it is taken). `windowsKey`: a Windows
  // key was held, which the code cannot hold.
  using Validator = std::function<std::string(uint16_t code, bool windowsKey)>;
  static HWND Create(HWND parent, int x, int y, int w, int h, Formatter formatter);
  static void SetCode(HWND edit, uint16_t code);
  static uint16_t Code(HWND edit);
  // Called after the user recorded a new combination.
  static void SetOnChange(HWND edit, std::function<void()> onChange);
  static void SetValidator(HWND edit, Validator validator);
  // Called with the reason after a press was refused.
  static void SetOnRefused(HWND edit, std::function<void(const std::string& reason)> onRefused);
  // Draws the combination as unusable (another program holds it).
  static void SetWarning(HWND edit, bool warning);
  static void SetFont(HWND edit, HFONT font);
};

}  // namespace krv
