/*
 * Turns plain inputs into the text, sizes and positions the main window needs. Screen density,
 * busy state and version record arrive as arguments, and registry access goes through the passed
 * Registry, so nothing here calls Windows directly. The size check builds on the DPI scaling.
 * Loading and saving the position both treat "PosTop" as the value that decides whether "PosLeft"
 * is handled.
 */
#include "base/diagnostics.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/app_state.hpp"
#include "platform/registry.hpp"
#include "platform/strings.hpp"

namespace krv {
namespace {

}  // namespace

std::string WindowsVersionText(const OsVersionRecord& v) {
  std::string text = "?";
  if (v.platform == 1) {
    if (v.major == 4) {
      const std::string sp = Trim(v.servicePack, " \t");
      if (v.minor == 0) text = sp == "B" ? "95 OSR 2" : "95";
      else if (v.minor == 10) text = sp == "A" ? "98 SE" : "98";
      else if (v.minor == 90) text = "ME";
    }
    return text;
  }
  if (v.platform != 2) return text;
  std::string name;
  if (v.major == 3) name = "NT 3 ";
  else if (v.major == 4) name = "NT 4 ";
  else if (v.major == 5) name = "2000 ";
  struct Pair {
    uint32_t major, minor;
    const char* name;
  };
  static constexpr Pair kPairs[] = {{5, 1, "XP "}, {6, 0, "Vista "}, {6, 1, "7 "},  {6, 2, "8 "},
                                    {6, 3, "8.1 "}, {6, 4, "10 "},   {10, 0, "10 "}};
  // An exact match replaces the name set by major alone: 5.1 is first "2000 ", then "XP ". With no
  // match at all, text stays "?" and still gets the build number.
  for (const auto& p : kPairs)
    if (v.major == p.major && v.minor == p.minor) name = p.name;
  if (!name.empty()) text = name + v.servicePack;
  return text + " Build(" + std::to_string(v.build) + ")";
}

int32_t ScaleToDpiAt(int32_t n, int32_t dpi) {
  const int64_t num = static_cast<int64_t>(n) * dpi;
  const int64_t half = 48;
  // Division truncates towards zero, so a negative product is negated, rounded and negated back.
  // 95 at 120 dpi: (11400 + 48) / 96 = 119, and -95 gives -119.
  return static_cast<int32_t>(num >= 0 ? (num + half) / 96 : -((-num + half) / 96));
}

std::string FormatHhMmSs(double days) {
  // Rounded to the millisecond first so 0.99999 s does not show as a second short.
  const double ms = std::floor(days * 86400000.0 + 0.5);
  int64_t seconds = static_cast<int64_t>(ms / 1000.0);
  seconds %= 86400;
  // The remainder keeps the sign of a negative span, so a day is added: -1 s becomes 86399 and
  // shows as "23:59:59".
  if (seconds < 0) seconds += 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return buf;
}

bool FormCanResizeAt(uint8_t busyState, int32_t width, int32_t height, int32_t dpi) {
  if (busyState != kBusyIdle) return true;
  // Both ends are inclusive and scaled separately; at 120 dpi the limits are 488..548 by 105..119.
  return width >= ScaleToDpiAt(390, dpi) && width <= ScaleToDpiAt(438, dpi) && height >= ScaleToDpiAt(84, dpi) &&
         height <= ScaleToDpiAt(95, dpi);
}

Point CentredPosition(int32_t screenW, int32_t screenH, int32_t winW, int32_t winH) {
  return {(screenW - winW) / 2, (screenH - winH) / 2};
}

Point LoadFormPosition(Registry& reg, Point pos) {
  if (!reg.KeyExists(RegRoot::CurrentUser, kProgramRegistryKey)) return pos;
  const auto top = reg.ReadInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosTop");
  // Without a stored top the given position is returned whole. With a top but no left, the stored
  // y is combined with the given x.
  if (!top) return pos;
  pos.y = *top;
  if (const auto left = reg.ReadInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosLeft")) pos.x = *left;
  return pos;
}

void SaveFormPosition(Registry& reg, Point p) {
  if (reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosTop", p.y))
    reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosLeft", p.x);
}

std::string RunningInstanceClassFor(const std::string& name) {
  return EqualsNoCase(name, "main") ? "TKRV_SREC_Main" : "";
}

}  // namespace krv
