/*
 * Arms, neutralises and checks the capture source's values under one per-user registry key.
 * SetScreenRECSettings writes the size, owner and pointer options of a video selection,
 * RESETScreenRECSettings sets three values to 1 and deletes those in kExtraValues, and
 * IsNeutralScreenRECSettings looks for leftovers. A new source value must join kExtraValues, or it
 * survives the reset and the check misses it.
 */
#include "recording/screen_rec_settings.hpp"

#include <string_view>

#include "base/app_state.hpp"

namespace krv {
namespace {

constexpr RegRoot kRoot = RegRoot::CurrentUser;
// Every source value besides the three that stay at 1 in the neutral configuration.
constexpr const char* kExtraValues[] = {"RecHandle", "RecCheckXY", "RecShowMouse", "RecX",       "RecY",      "RecMouseH",
                                        "RecMouseHA", "RecMouseHR", "RecMouseHG",   "RecMouseHB", "RecPID",
                                        "RecPIDTime"};

}  // namespace

void SetScreenRECSettings(Registry& reg, TCaptureSelection& sel, const LoadedSettings& s, uint32_t ownerPid,
                          uint32_t ownerStartStamp) {
  if (sel.capture_mode != cmVideo) return;
  // Odd sizes round down, so 1919 x 1081 becomes 1918 x 1080.
  if (sel.width % 2 != 0) --sel.width;
  if (sel.height % 2 != 0) --sel.height;

  const std::string key = kProgramRegistryKey;
  // The first write creates the key; when it cannot be opened nothing else is tried.
  if (!reg.WriteInt(kRoot, key, "RecFPS", s.FrameRate)) return;
  reg.WriteInt(kRoot, key, "RecShowMouse", s.RecVideoMouse ? 1 : 0);
  reg.WriteInt(kRoot, key, "RecPID", static_cast<int32_t>(ownerPid));
  // Without a stamp the old one is removed, or it would be paired with the new process id.
  if (ownerStartStamp)
    reg.WriteInt(kRoot, key, "RecPIDTime", static_cast<int32_t>(ownerStartStamp));
  else
    reg.DeleteValue(kRoot, key, "RecPIDTime");
  // An area recording must not inherit the window handle of an earlier one.
  reg.DeleteValue(kRoot, key, "RecHandle");
  reg.DeleteValue(kRoot, key, "RecCheckXY");
  if (s.RecVideoMouseHL) {
    reg.WriteInt(kRoot, key, "RecMouseH", 1);
    reg.WriteInt(kRoot, key, "RecMouseHA", s.HighlightAlpha);
    reg.WriteInt(kRoot, key, "RecMouseHR", s.HighlightRed);
    reg.WriteInt(kRoot, key, "RecMouseHG", s.HighlightGreen);
    reg.WriteInt(kRoot, key, "RecMouseHB", s.HighlightBlue);
  }
  if (sel.selection_type == stWindow) {
    reg.DeleteValue(kRoot, key, "RecX");
    reg.DeleteValue(kRoot, key, "RecY");
    reg.WriteInt(kRoot, key, "RecW", sel.width);
    reg.WriteInt(kRoot, key, "RecH", sel.height);
    // Window handles carry 32 significant bits, so the cast loses nothing.
    reg.WriteInt(kRoot, key, "RecHandle", static_cast<int32_t>(sel.selection_handle));
  } else {
    reg.WriteInt(kRoot, key, "RecX", sel.position_left);
    reg.WriteInt(kRoot, key, "RecY", sel.position_top);
    reg.WriteInt(kRoot, key, "RecW", sel.width);
    reg.WriteInt(kRoot, key, "RecH", sel.height);
  }
}

void RESETScreenRECSettings(Registry& reg, bool keepOwner) {
  const std::string key = kProgramRegistryKey;
  // Written first so that a missing key is created (deleting from it cannot create it).
  if (!reg.WriteInt(kRoot, key, "RecFPS", 1)) return;
  for (const char* name : kExtraValues) {
    // string_view compares the text; comparing the bare pointers would not.
    if (keepOwner && (std::string_view(name) == "RecPID" || std::string_view(name) == "RecPIDTime")) continue;
    reg.DeleteValue(kRoot, key, name);
  }
  reg.WriteInt(kRoot, key, "RecW", 1);
  reg.WriteInt(kRoot, key, "RecH", 1);
}

bool IsNeutralScreenRECSettings(Registry& reg) {
  const std::string key = kProgramRegistryKey;
  // Each value is looked for both as a number and as text, so either type counts as a leftover.
  for (const char* name : kExtraValues)
    if (reg.ReadInt(kRoot, key, name) || reg.ReadString(kRoot, key, name)) return false;
  const auto fps = reg.ReadInt(kRoot, key, "RecFPS"), w = reg.ReadInt(kRoot, key, "RecW"),
             h = reg.ReadInt(kRoot, key, "RecH");
  // All three missing is neutral, but a partial set is not: "RecFPS" = 1 without the sizes gives
  // false.
  if (!fps && !w && !h) return true;
  return fps == 1 && w == 1 && h == 1;
}

}  // namespace krv
