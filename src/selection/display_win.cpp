/*
 * Collects the rectangles of the monitors by having EnumDisplayMonitors call back into a vector
 * handed over through its LPARAM.
 */
#include <windows.h>

#include "selection/display.hpp"

namespace krv {
namespace {

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<DisplayInfo>*>(param);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info))
    out->push_back({{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom}});
  // Returning TRUE keeps the enumeration going, so one failed query drops that monitor alone.
  return TRUE;
}

}  // namespace

std::vector<DisplayInfo> EnumerateDisplays() {
  std::vector<DisplayInfo> displays;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&displays));
  return displays;
}

}  // namespace krv
