/*
 * Loads the shortcut settings and maps a pressed combination to the actions it starts. ReadHotkeys
 * fills a HotkeySet, and DecideHotkey compares the pressed value with it; it runs nothing itself
 * but returns actions and log lines to its caller. A busy state other than recording or idle
 * yields no action.
 */
#include "ui/hotkeys.hpp"

#include "base/app_state.hpp"

namespace krv {

HotkeySet ReadHotkeys(SettingsStore& st) {
  HotkeySet k;
  // Each key on its own: a damaged value keeps only its own default.
  const auto read = [&st](const char* path, uint32_t& key) {
    try {
      // The key still holds its default here and is passed on as such; a throw leaves it
      // unassigned.
      key = static_cast<uint32_t>(st.ReadInteger(path, static_cast<int32_t>(key)));
    } catch (const SettingsReadError&) {
    }
  };
  read("Settings\\KeyRF", k.RF);
  read("Settings\\KeyRA", k.RA);
  read("Settings\\KeyRW", k.RW);
  read("Settings\\KeyRS", k.RS);
  read("Settings\\KeySF", k.SF);
  read("Settings\\KeySA", k.SA);
  read("Settings\\KeySW", k.SW);
  read("Settings\\KeyRP", k.RP);
  return k;
}

HotkeyDecision DecideHotkey(uint8_t busyState, uint32_t hotkey, const HotkeySet& k) {
  HotkeyDecision d;
  d.log.push_back("RS: " + std::to_string(busyState));
  if (busyState == kBusyRecording) {
    if (hotkey == k.RS) d.actions.push_back(HotkeyAction::Stop);
    if (hotkey == k.RP) d.actions.push_back(HotkeyAction::PauseResume);
  } else if (busyState == kBusyIdle) {
    d.log.push_back("HotKEY: " + std::to_string(hotkey));
    const std::pair<uint32_t, HotkeyAction> starts[] = {
        {k.RF, HotkeyAction::RecordFullscreen}, {k.RA, HotkeyAction::RecordArea}, {k.RW, HotkeyAction::RecordWindow},
        {k.SF, HotkeyAction::SnapFullscreen},   {k.SA, HotkeyAction::SnapArea},   {k.SW, HotkeyAction::SnapWindow}};
    // There is no early exit: with RF and SF both 24646, one press yields RecordFullscreen and
    // then SnapFullscreen.
    for (const auto& [key, action] : starts)
      if (hotkey == key) d.actions.push_back(action);
  }
  return d;
}

}  // namespace krv
