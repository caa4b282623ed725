#include "ui/hotkeys.hpp"

#include "base/app_state.hpp"

namespace krv {

HotkeySet ReadHotkeys(SettingsStore& st) {
  HotkeySet k;
  k.RF = static_cast<uint32_t>(st.ReadInteger("Settings\\KeyRF", 24646));
  k.RA = static_cast<uint32_t>(st.ReadInteger("Settings\\KeyRA", 24641));
  k.RW = static_cast<uint32_t>(st.ReadInteger("Settings\\KeyRW", 24663));
  k.RS = static_cast<uint32_t>(st.ReadInteger("Settings\\KeyRS", 8304));
  k.SF = static_cast<uint32_t>(st.ReadInteger("Settings\\KeySF", 49222));
  k.SA = static_cast<uint32_t>(st.ReadInteger("Settings\\KeySA", 49217));
  k.SW = static_cast<uint32_t>(st.ReadInteger("Settings\\KeySW", 49239));
  return k;
}

HotkeyDecision DecideHotkey(uint8_t busyState, uint32_t hotkey, const HotkeySet& k) {
  HotkeyDecision d;
  d.log.push_back("RS: " + std::to_string(busyState));
  if (busyState == kBusyRecording) {
    if (hotkey == k.RS) d.actions.push_back(HotkeyAction::Stop);
  } else if (busyState == kBusyIdle) {
    d.log.push_back("HotKEY: " + std::to_string(hotkey));
    const std::pair<uint32_t, HotkeyAction> starts[] = {
        {k.RF, HotkeyAction::RecordFullscreen}, {k.RA, HotkeyAction::RecordArea}, {k.RW, HotkeyAction::RecordWindow},
        {k.SF, HotkeyAction::SnapFullscreen},   {k.SA, HotkeyAction::SnapArea},   {k.SW, HotkeyAction::SnapWindow}};
    for (const auto& [key, action] : starts)
      if (hotkey == key) d.actions.push_back(action);
  }
  return d;
}

}  // namespace krv
