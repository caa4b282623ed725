#pragma once
// The seven global shortcuts and what a press does in each busy state.
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings_store.hpp"

namespace krv {

struct HotkeySet {
  uint32_t RF = 24646, RA = 24641, RW = 24663, RS = 8304, SF = 49222, SA = 49217, SW = 49239;
  uint32_t RP = 8305;  // pause or resume the recording: Shift+F2
};

// Reads "Settings\KeyRF" .. "Settings\KeySW" in table order with their defaults; a value of
// the wrong type gives that key's default and leaves the others as stored.
HotkeySet ReadHotkeys(SettingsStore& store);

enum class HotkeyAction { Stop, PauseResume, RecordFullscreen, RecordArea, RecordWindow, SnapFullscreen, SnapArea, SnapWindow };

struct HotkeyDecision {
  std::vector<std::string> log;
  std::vector<HotkeyAction> actions;  // in the order they run
};

// A pressed combination: the stop and pause keys act while recording, the start keys while idle, and
// every start key equal to the combination runs, in table order.
HotkeyDecision DecideHotkey(uint8_t busyState, uint32_t hotkey, const HotkeySet& keys);

}  // namespace krv
