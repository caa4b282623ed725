/*
 * Checks how a key press becomes actions and how key codes are read from the settings file.
 * DecideHotkey takes the busy state, the pressed code and a key set, and returns the actions
 * together with their log lines. ReadHotkeys fills such a set from a SettingsStore.
 */
#include "ui/hotkeys.hpp"

#include <gtest/gtest.h>

#include "base/app_state.hpp"
#include "base/temp_dir.hpp"

namespace krv {
namespace {

using A = HotkeyAction;

TEST(Hotkeys, PressesActOnlyInTheirStates) {
  const HotkeySet keys;
  struct Case {
    uint8_t busy;
    uint32_t key;
    std::vector<A> actions;
  } cases[] = {
      {kBusyIdle, 24646, {A::RecordFullscreen}},
      {kBusyIdle, 49222, {A::SnapFullscreen}},
      {kBusyIdle, 8304, {}},                          // stop while idle
      {kBusyRecording, 8304, {A::Stop}},
      {kBusyRecording, 8305, {A::PauseResume}},      // Shift+F2
      {kBusyIdle, 8305, {}},                          // pause while idle
      {kBusyWindowForScreenshot, 8305, {}},
      {kBusyRecording, 24641, {}},                    // start while recording
      {kBusyAreaForRecording, 8304, {}},
      {kBusyWindowForScreenshot, 24646, {}},
      {kBusyScreenshot, 49222, {}},
      {kBusyVideoCut, 8304, {}},
      {kBusyIdle, 12345, {}},
  };
  // The int cast makes a failure print the busy state as a number, since a uint8_t streams as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(DecideHotkey(c.busy, c.key, keys).actions, c.actions) << int(c.busy) << "/" << c.key;
}

TEST(Hotkeys, LogLinesAndSharedCombinations) {
  HotkeySet keys;
  // Two actions now share code 24646, so a single press has to match both.
  keys.SA = keys.RF;
  const auto idle = DecideHotkey(kBusyIdle, keys.RF, keys);
  EXPECT_EQ(idle.actions, (std::vector<A>{A::RecordFullscreen, A::SnapArea})) << "one press runs both, in table order";
  EXPECT_EQ(idle.log, (std::vector<std::string>{"RS: 0", "HotKEY: 24646"}));
  // Stopping logs just the state, without the HotKEY line that the idle press adds.
  EXPECT_EQ(DecideHotkey(kBusyRecording, 8304, keys).log, (std::vector<std::string>{"RS: 2"}));
}

class HotkeyFile : public TempDir {};

TEST_F(HotkeyFile, AWrongTypedKeyKeepsOnlyItsOwnDefault) {
  // The bad value sits second and 101 to 106 follow it, so the test also shows that one failed
  // number does not end the reading.
  WriteFile("k.xml", "<Configuration><Settings><KeyRF>100</KeyRF><KeyRA>oops</KeyRA><KeyRW>101</KeyRW>"
                     "<KeyRS>102</KeyRS><KeySF>103</KeySF><KeySA>104</KeySA><KeySW>105</KeySW><KeyRP>106</KeyRP>"
                     "</Settings></Configuration>");
  SettingsStore store(Path("k.xml"));
  const HotkeySet k = ReadHotkeys(store);
  EXPECT_EQ(k.RF, 100u);
  EXPECT_EQ(k.RA, HotkeySet{}.RA);
  EXPECT_EQ((std::vector<uint32_t>{k.RW, k.RS, k.SF, k.SA, k.SW, k.RP}),
            (std::vector<uint32_t>{101, 102, 103, 104, 105, 106}));
}

}  // namespace
}  // namespace krv
