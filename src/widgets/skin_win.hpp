#pragma once
// Colour palettes of the visual styles: "Ruby Graphite" (default) and "Windows" (system look).
#include <windows.h>

#include <string>
#include <vector>

namespace krv {

struct SkinPalette {
  std::string name;
  bool system = false;          // plain system colours
  COLORREF window = 0;          // form background
  COLORREF buttonTop = 0, buttonBottom = 0, buttonHot = 0, buttonBorder = 0, buttonText = 0;
  COLORREF panel = 0;           // flat panel colour
  COLORREF focusedText = 0;     // label text on panels
  COLORREF accent = 0;          // glyphs
};

const SkinPalette& SkinByName(const std::string& name);
std::vector<std::string> SkinNames();

}  // namespace krv
