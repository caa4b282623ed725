/*
 * Holds the arithmetic and text building of window picking, without calls into Windows. The
 * target's rectangle is held to its display, and the resulting frame size then decides the label's
 * wording, its greatest width and its centred position. The other functions choose skipped classes
 * and format log text.
 */
#include "selection/window_pick.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/strings.hpp"

namespace krv {
namespace {

std::string Hex(uintptr_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

bool IsSkippedWindowClass(const std::string& className) { return className == "WorkerW" || className == "Progman"; }

Rect PickerFrameBounds(const Rect& w, const Rect& display) {
  // Position and size are limited separately. A window at -8,-8 of 1936 by 1056 on a 1920 by 1080
  // display at 0,0 gives 0,0 with 1920 by 1056.
  const int32_t left = std::max(w.left, display.left), top = std::max(w.top, display.top);
  const int32_t width = std::min(w.Width(), display.Width()), height = std::min(w.Height(), display.Height());
  return Rect::FromBounds(left, top, width, height);
}

std::string PickerLabelText(const std::string& windowTitle, int32_t frameWidth, int32_t frameHeight,
                            const std::function<std::string(const std::string&)>& translate) {
  const std::string full = translate("Click here to select this window");
  // Below 85 pixels of height the title is dropped; otherwise the width picks the wording, so a
  // 300 by 200 frame shows the title and the shorter text.
  if (frameHeight < 85) return "   " + full + "   ";
  const std::string click = frameWidth < 310 ? translate("Click here to select") : full;
  return "  " + Trim(windowTitle, " ") + "  \r\r   " + click + "   ";
}

int32_t PickerLabelMaxWidth(int32_t frameWidth) { return frameWidth - 20; }

Point CentredIn(int32_t outerW, int32_t outerH, int32_t innerW, int32_t innerH) {
  return {(outerW - innerW) / 2, (outerH - innerH) / 2};
}

std::string PickDescription(uintptr_t window, const std::string& className, bool isChild, uintptr_t topLevel,
                            const std::string& topClassName) {
  std::string s = "ClassName: " + Hex(window) + " [" + className + "]";
  if (isChild) s += "\r\nTop level: " + Hex(topLevel) + " [" + topClassName + "]";
  return s;
}

std::string WindowSelectionLogLine(uintptr_t window, const Rect& f) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "Window %s; Selection left: %d, top: %d, width: %d, height: %d", Hex(window).c_str(),
                f.left, f.top, f.Width(), f.Height());
  return buf;
}

}  // namespace krv
