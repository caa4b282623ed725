/*
 * Stores, removes and checks a small group of per-user registry values that describe a microphone
 * mix. Nothing is kept in memory: the registry is the only state, and having none of the values
 * counts as neutral.
 */
#include "recording/mic_mix_settings.hpp"

#include <algorithm>

#include "base/app_state.hpp"

namespace krv {
namespace {

constexpr RegRoot kRoot = RegRoot::CurrentUser;
// The names the source reads.
constexpr const char* kValues[] = {"RecMicMix", "RecMicMixDevice", "RecDesktopLevel", "RecMicLevel"};

}  // namespace

void SetMicMixSettings(Registry& reg, const LoadedSettings& s) {
  if (!s.RecMicMix || s.RecMicMixDevice.empty()) {
    RESETMicMixSettings(reg);
    return;
  }
  const std::string key = kProgramRegistryKey;
  // A failed write of the device name ends the call before the switch is written.
  if (!reg.WriteString(kRoot, key, "RecMicMixDevice", s.RecMicMixDevice)) return;
  // Levels are held to 0 to 200, so 250 is stored as 200 and -5 as 0.
  reg.WriteInt(kRoot, key, "RecDesktopLevel", std::clamp(s.RecDesktopLevel, 0, 200));
  reg.WriteInt(kRoot, key, "RecMicLevel", std::clamp(s.RecMicLevel, 0, 200));
  // The switch last: a source never sees it without the rest.
  reg.WriteInt(kRoot, key, "RecMicMix", 1);
}

void RESETMicMixSettings(Registry& reg) {
  const std::string key = kProgramRegistryKey;
  for (const char* name : kValues) reg.DeleteValue(kRoot, key, name);
}

bool IsNeutralMicMixSettings(Registry& reg) {
  const std::string key = kProgramRegistryKey;
  return std::none_of(std::begin(kValues), std::end(kValues), [&](const char* name) {
    // Tries both types, since the device is stored as a string and the rest as integers.
    return reg.ReadInt(kRoot, key, name) || reg.ReadString(kRoot, key, name);
  });
}

}  // namespace krv
