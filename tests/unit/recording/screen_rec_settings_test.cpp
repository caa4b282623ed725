/*
 * Exercises the functions that publish a recording's source under the program's registry key,
 * using an in-memory registry. The usual path is to build a selection, let SetScreenRECSettings
 * write it, optionally call RESETScreenRECSettings, and then read the key back. Most checks
 * compare the complete key, so a leftover value fails a test just as a wrong one does. The fixture
 * is built anew for each test, but calls within one test share its registry, and several tests
 * rely on what an earlier call left there.
 */
#include "recording/screen_rec_settings.hpp"

#include <gtest/gtest.h>

#include "base/app_state.hpp"

namespace krv {
namespace {

using Values = std::map<std::string, MemoryRegistry::Value>;
constexpr uint32_t kPid = 4242;

class ScreenRecSettings : public ::testing::Test {
 protected:
  // Names come back in lower case: a value written as "PosTop" is found as "postop", so expected
  // maps and lookups must use lower-case names.
  Values Key() { return reg.Values(RegRoot::CurrentUser, kProgramRegistryKey); }
  // Fields not passed here, such as capture_mode, keep the defaults of TCaptureSelection; the
  // screenshot test has to set that mode itself.
  static TCaptureSelection Selection(TSelectionType type, int32_t left, int32_t top, int32_t w, int32_t h,
                                     uintptr_t handle = 0) {
    TCaptureSelection s;
    s.selection_type = type;
    s.position_left = left;
    s.position_top = top;
    s.width = w;
    s.height = h;
    s.selection_handle = handle;
    return s;
  }

  MemoryRegistry reg;
  LoadedSettings settings;
};

TEST_F(ScreenRecSettings, AreaIsWrittenWithEvenSize) {
  // This value shares the key but does not belong to the recording, so it must survive the write.
  reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosTop", 40);
  auto sel = Selection(stArea, 100, 50, 641, 481);
  SetScreenRECSettings(reg, sel, settings, kPid);
  // The selection itself is changed, not just the stored values: odd sizes go down to the next
  // even number, 641 to 640 and 481 to 480.
  EXPECT_EQ(sel.width, 640);
  EXPECT_EQ(sel.height, 480);
  EXPECT_EQ(Key(), (Values{{"postop", 40},
                           {"recfps", 30},
                           {"recshowmouse", 1},
                           {"recpid", 4242},
                           {"recx", 100},
                           {"recy", 50},
                           {"recw", 640},
                           {"rech", 480}}));
}

TEST_F(ScreenRecSettings, WindowThenFullDisplay) {
  settings.RecVideoMouse = false;
  settings.FrameRate = 15;
  // The negative left edge checks that coordinates keep their sign in the registry.
  auto full = Selection(stFullscreen, -1920, 0, 1920, 1080);
  SetScreenRECSettings(reg, full, settings, kPid);
  // Written over the full display without a reset between, so recx and recy must be removed when
  // rechandle takes their place.
  auto win = Selection(stWindow, 10, 10, 800, 601, 0x1A2B3C);
  SetScreenRECSettings(reg, win, settings, kPid);
  EXPECT_EQ(Key(), (Values{{"recfps", 15}, {"recshowmouse", 0}, {"recw", 800}, {"rech", 600}, {"rechandle", 0x1A2B3C},
                           {"recpid", 4242}}));

  // The opposite switch: the position returns and the window's handle must go.
  SetScreenRECSettings(reg, full, settings, kPid);
  EXPECT_EQ(Key(), (Values{{"recfps", 15}, {"recshowmouse", 0}, {"recx", -1920}, {"recy", 0}, {"recw", 1920}, {"rech", 1080},
                           {"recpid", 4242}}));
}

TEST_F(ScreenRecSettings, HighlightOnlyWhenEnabled) {
  auto sel = Selection(stFullscreen, 0, 0, 1280, 800);
  SetScreenRECSettings(reg, sel, settings, kPid);
  // With highlighting off the values must be absent, not merely zero.
  for (const char* name : {"recmouseh", "recmouseha", "recmousehr", "recmousehg", "recmousehb"})
    EXPECT_EQ(Key().count(name), 0u) << name;

  settings.RecVideoMouseHL = true;
  settings.HighlightAlpha = 140;
  settings.HighlightRed = 255;
  // A zero colour part still has to be written; at() below would throw if it were left out.
  settings.HighlightGreen = 0;
  settings.HighlightBlue = 51;
  SetScreenRECSettings(reg, sel, settings, kPid);
  const auto v = Key();
  EXPECT_EQ(v.at("recmouseh"), MemoryRegistry::Value(1));
  EXPECT_EQ(v.at("recmouseha"), MemoryRegistry::Value(140));
  EXPECT_EQ(v.at("recmousehr"), MemoryRegistry::Value(255));
  EXPECT_EQ(v.at("recmousehg"), MemoryRegistry::Value(0));
  EXPECT_EQ(v.at("recmousehb"), MemoryRegistry::Value(51));
}

TEST_F(ScreenRecSettings, ResetLeavesOnlyTheNeutralValues) {
  reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosLeft", 7);
  reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "RecCheckXY", 1);
  settings.RecVideoMouseHL = true;
  auto sel = Selection(stWindow, 0, 0, 300, 200, 42);
  SetScreenRECSettings(reg, sel, settings, kPid);
  RESETScreenRECSettings(reg);
  // Neutral means 1 for rate, width and height, with the other recording values deleted, while
  // posleft stays.
  EXPECT_EQ(Key(), (Values{{"posleft", 7}, {"recfps", 1}, {"recw", 1}, {"rech", 1}}));

  MemoryRegistry empty;  // a missing key is created
  RESETScreenRECSettings(empty);
  EXPECT_EQ(empty.Values(RegRoot::CurrentUser, kProgramRegistryKey), (Values{{"recfps", 1}, {"recw", 1}, {"rech", 1}}));
}

TEST_F(ScreenRecSettings, OwnerKeptWhileRecordingAndLeftOversRecognised) {
  EXPECT_TRUE(IsNeutralScreenRECSettings(reg));  // no key at all
  auto sel = Selection(stArea, 0, 0, 300, 200);
  SetScreenRECSettings(reg, sel, settings, kPid);
  EXPECT_FALSE(IsNeutralScreenRECSettings(reg));
  RESETScreenRECSettings(reg, true);  // the encoder runs: only the owner stays
  EXPECT_EQ(Key(), (Values{{"recfps", 1}, {"recw", 1}, {"rech", 1}, {"recpid", 4242}}));
  // The remaining recpid alone is enough to make the key count as not neutral.
  EXPECT_FALSE(IsNeutralScreenRECSettings(reg));
  RESETScreenRECSettings(reg);
  EXPECT_TRUE(IsNeutralScreenRECSettings(reg));

  const struct {
    const char* name;
    int32_t value;
  } leftOvers[] = {{"RecW", 1280}, {"RecFPS", 30}, {"RecX", 0}, {"RecHandle", 5}, {"RecMouseH", 0}};
  for (const auto& c : leftOvers) {
    // Clears the previous round's value, so each failure points to one name.
    RESETScreenRECSettings(reg);
    reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, c.name, c.value);
    EXPECT_FALSE(IsNeutralScreenRECSettings(reg)) << c.name;
  }
  MemoryRegistry other;
  other.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosTop", 3);  // the window's values are no source values
  EXPECT_TRUE(IsNeutralScreenRECSettings(other));
}

TEST_F(ScreenRecSettings, ScreenshotsAndLockedKeyWriteNothing) {
  auto shot = Selection(stArea, 0, 0, 641, 481);
  shot.capture_mode = cmSnapshot;
  SetScreenRECSettings(reg, shot, settings, kPid);
  EXPECT_TRUE(Key().empty());
  // A snapshot keeps its odd width, since the rounding applies to recordings only.
  EXPECT_EQ(shot.width, 641);

  reg.SetLocked(RegRoot::CurrentUser, kProgramRegistryKey, true);
  auto sel = Selection(stArea, 0, 0, 641, 481);
  SetScreenRECSettings(reg, sel, settings, kPid);
  RESETScreenRECSettings(reg);
  EXPECT_EQ(sel.width, 640);  // the record is adjusted even when the key cannot be opened
  reg.SetLocked(RegRoot::CurrentUser, kProgramRegistryKey, false);
  EXPECT_TRUE(Key().empty());
}

TEST_F(ScreenRecSettings, TheOwnersStartStampStaysWithItsIdUntilTheEnd) {
  auto sel = Selection(stArea, 0, 0, 320, 240);
  SetScreenRECSettings(reg, sel, settings, kPid, 0xDEADBEEF);
  EXPECT_EQ(std::get<int>(Key().at("recpid")), 4242);
  // The stamp exceeds the range of int, so it is stored as -559038737; casting back to uint32_t
  // restores 0xDEADBEEF.
  EXPECT_EQ(static_cast<uint32_t>(std::get<int>(Key().at("recpidtime"))), 0xDEADBEEFu);
  RESETScreenRECSettings(reg, true);  // the first progress: the owner stays named
  EXPECT_EQ(Key().count("recpid"), 1u);
  EXPECT_EQ(Key().count("recpidtime"), 1u);
  RESETScreenRECSettings(reg);
  EXPECT_EQ(Key().count("recpidtime"), 0u);
  // Without a stamp no stale one of an earlier program stays beside the new id.
  reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "RecPIDTime", 7);
  SetScreenRECSettings(reg, sel, settings, kPid);
  EXPECT_EQ(Key().count("recpidtime"), 0u);
}

}  // namespace
}  // namespace krv
