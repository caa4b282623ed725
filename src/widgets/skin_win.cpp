/*
 * Builds the colour palettes once, on first use, and serves them by name or as a list of names in
 * the same order.
 */
#include "widgets/skin_win.hpp"

#include "platform/strings.hpp"

namespace krv {
namespace {

const std::vector<SkinPalette>& Palettes() {
  static const std::vector<SkinPalette> palettes = [] {
    SkinPalette ruby;
    ruby.name = "Ruby Graphite";
    ruby.window = RGB(0x2B, 0x2D, 0x31);
    ruby.buttonTop = RGB(0x6A, 0x6E, 0x75);
    ruby.buttonBottom = RGB(0x3C, 0x3F, 0x44);
    ruby.buttonHot = RGB(0x8E, 0x23, 0x2E);
    ruby.buttonBorder = RGB(0x18, 0x19, 0x1B);
    ruby.buttonText = RGB(0xFF, 0xFF, 0xFF);
    ruby.panel = RGB(0x34, 0x36, 0x3B);
    ruby.focusedText = RGB(0xF0, 0xF0, 0xF0);
    ruby.accent = RGB(0xD9, 0x2B, 0x3A);

    SkinPalette win;
    win.name = "Windows";
    win.system = true;
    // System colours are read when the table is built and stay as they were then, even if the user
    // changes them later.
    win.window = GetSysColor(COLOR_BTNFACE);
    win.buttonTop = RGB(0x9A, 0x9A, 0x9A);
    win.buttonBottom = RGB(0x70, 0x70, 0x70);
    win.buttonHot = RGB(0x3C, 0x7F, 0xB1);
    win.buttonBorder = RGB(0x50, 0x50, 0x50);
    win.buttonText = RGB(0xFF, 0xFF, 0xFF);
    win.panel = GetSysColor(COLOR_BTNFACE);
    win.focusedText = GetSysColor(COLOR_BTNTEXT);
    win.accent = RGB(0xC0, 0x20, 0x20);
    return std::vector<SkinPalette>{ruby, win};
  }();
  return palettes;
}

}  // namespace

// Ignores case. An unknown name gets the first palette, so the order in the table decides the
// default. The reference stays valid until the program ends, as the table is static and never
// altered.
const SkinPalette& SkinByName(const std::string& name) {
  for (const auto& p : Palettes())
    if (EqualsNoCase(p.name, name)) return p;
  return Palettes().front();
}

std::vector<std::string> SkinNames() {
  std::vector<std::string> names;
  for (const auto& p : Palettes()) names.push_back(p.name);
  return names;
}

}  // namespace krv
