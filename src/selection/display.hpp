#pragma once
// The displays in the system's order and the "Select Default Display" menu built from them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace krv {

struct DisplayInfo {
  Rect bounds;  // virtual-screen coordinates, may be negative
  int32_t Left() const { return bounds.left; }
  int32_t Top() const { return bounds.top; }
  int32_t Width() const { return bounds.Width(); }
  int32_t Height() const { return bounds.Height(); }
};

struct DisplayMenuItem {
  std::string name;     // "Monitor" + index
  std::string caption;  // translated "Display" + " " + (index + 1)
  int32_t tag = 0;      // the display index
  bool checked = false;
  bool operator==(const DisplayMenuItem&) const = default;
};

struct DisplayMenuModel {
  bool visible = false;
  std::vector<DisplayMenuItem> items;
};

struct DisplayMenuPlan {
  DisplayMenuModel model;
  int32_t selectedDisplay = 0;
  bool storeZero = false;  // one display: "Settings\DefaultDisplay" is rewritten as 0
};

// One display hides the menu and pins the index to 0; otherwise one radio item per display,
// the selected one checked, or the first when the index names no current display.
DisplayMenuPlan PlanDisplayMenu(size_t displayCount, int32_t selectedDisplay, const std::string& displayWord);

// Index of the display that holds most of `r` (the nearest when none overlaps); -1 without
// displays.
int32_t DisplayIndexForRect(const std::vector<DisplayInfo>& displays, const Rect& r);

// The display used for index `selected`; the first display when the index has gone stale.
const DisplayInfo* DisplayForIndex(const std::vector<DisplayInfo>& displays, int32_t selected);

// The system's displays in enumeration order (Win32).
std::vector<DisplayInfo> EnumerateDisplays();

}  // namespace krv
