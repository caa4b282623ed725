#pragma once
// Colour list: an owner-drawn drop-down of standard colours with a swatch and name, the
// current custom colour, and "Custom..." which opens the system colour dialog once it is
// chosen (the list closed on it, or Enter on it), never while arrows or the wheel pass over.
#include <windows.h>

namespace krv {

class ColorCombo {
 public:
  static HWND Create(HWND parent, int x, int y, int w, int h);
  static void SetColor(HWND combo, COLORREF color);
  static COLORREF Color(HWND combo);
  // Handlers the parent form calls for this combo's WM_DRAWITEM and CBN_SELCHANGE.
  static void DrawItem(const DRAWITEMSTRUCT& d);
  static void SelChanged(HWND combo);
  // "Custom..." was chosen (after CBN_CLOSEUP, or Enter): opens the colour dialog when it is
  // the selected item; true when it did.
  static bool PickIfCustom(HWND combo);
  static bool IsColorCombo(HWND combo);
};

}  // namespace krv
