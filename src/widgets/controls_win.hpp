#pragma once
// Owner-drawn controls of the control panel: glass button with drop-down menu, flat panel,
// raised (3D) label. Each is a child window whose text is its caption.
#include <windows.h>

#include <functional>
#include <string>

#include "widgets/skin_win.hpp"

namespace krv {

enum class Glyph { None, Record, Camera, Gear, Stop, Play, Pause, Cut, Cancel, Reset, Load };

struct GlassButtonStyle {
  HFONT font = nullptr;
  Glyph glyph = Glyph::None;
  int glyphSize = 16;     // pixels
  int imageOffset = 10;   // left edge to glyph
  int imageSpacing = 2;   // glyph to text
};

// A glass-look push button. With a drop-down menu it opens the menu below itself after its
// click handler ran; the menu's commands go to the button's parent as WM_COMMAND.
class GlassButton {
 public:
  static HWND Create(HWND parent, const std::string& text, int x, int y, int w, int h);
  static void SetStyle(HWND button, const GlassButtonStyle& style);
  static void SetGlyph(HWND button, Glyph glyph);
  static void SetPalette(HWND button, const SkinPalette* palette);
  static void SetDropDown(HWND button, HMENU menu);
  // A split button: its arrow part opens the menu, the rest runs the click handler only.
  static void SetSplitDropDown(HWND button, HMENU menu);
  static void SetOnClick(HWND button, std::function<void()> onClick);
};

class FlatPanel {
 public:
  static HWND Create(HWND parent, int x, int y, int w, int h);
  static void SetColors(HWND panel, COLORREF fill, COLORREF border);
};

enum class LabelAlign { Left, Center, Right };

class Label3D {
 public:
  static HWND Create(HWND parent, const std::string& text, int x, int y, int w, int h, LabelAlign align);
  static void SetFont(HWND label, HFONT font);
  static void SetColors(HWND label, COLORREF text, COLORREF background);
};

}  // namespace krv
