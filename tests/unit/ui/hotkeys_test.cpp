#include "ui/hotkeys.hpp"

#include <gtest/gtest.h>

#include "base/app_state.hpp"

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
      {kBusyRecording, 24641, {}},                    // start while recording
      {kBusyAreaForRecording, 8304, {}},
      {kBusyWindowForScreenshot, 24646, {}},
      {kBusyScreenshot, 49222, {}},
      {kBusyVideoCut, 8304, {}},
      {kBusyIdle, 12345, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecideHotkey(c.busy, c.key, keys).actions, c.actions) << int(c.busy) << "/" << c.key;
}

TEST(Hotkeys, LogLinesAndSharedCombinations) {
  HotkeySet keys;
  keys.SA = keys.RF;
  const auto idle = DecideHotkey(kBusyIdle, keys.RF, keys);
  EXPECT_EQ(idle.actions, (std::vector<A>{A::RecordFullscreen, A::SnapArea})) << "one press runs both, in table order";
  EXPECT_EQ(idle.log, (std::vector<std::string>{"RS: 0", "HotKEY: 24646"}));
  EXPECT_EQ(DecideHotkey(kBusyRecording, 8304, keys).log, (std::vector<std::string>{"RS: 2"}));
}

}  // namespace
}  // namespace krv
