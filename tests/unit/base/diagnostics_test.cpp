/*
 * Checks small helpers for the main window and the diagnostics text: the Windows version string,
 * DPI scaling, time formatting, size limits and the stored window position. Versions, DPI values
 * and sizes are passed in, and the position is kept in an in-memory registry, so the results do
 * not depend on the machine that runs the tests.
 */
#include "base/diagnostics.hpp"

#include <gtest/gtest.h>

#include "base/app_state.hpp"
#include "platform/registry.hpp"

namespace krv {
namespace {

TEST(WindowsVersionText, KnownAndUnknownVersions) {
  struct Case {
    // The record holds major, minor, build, platform id and service pack text. Platform 2 is the
    // NT line; 1 is the 95, 98 and ME line, whose names are shown without a build number.
    OsVersionRecord v;
    const char* expected;
  } cases[] = {
      {{10, 0, 19045, 2, ""}, "10  Build(19045)"},
      {{6, 1, 7601, 2, "Service Pack 1"}, "7 Service Pack 1 Build(7601)"},
      {{5, 2, 3790, 2, ""}, "2000  Build(3790)"},
      {{5, 1, 2600, 2, "Service Pack 3"}, "XP Service Pack 3 Build(2600)"},
      {{11, 0, 1, 2, ""}, "? Build(1)"},
      {{4, 0, 950, 1, " B "}, "95 OSR 2"},
      {{4, 10, 2222, 1, "A"}, "98 SE"},
      {{4, 90, 3000, 1, ""}, "ME"},
      {{4, 10, 1998, 1, ""}, "98"},
      {{5, 0, 1, 1, ""}, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsVersionText(c.v), c.expected);
}

TEST(ScaleToDpi, MultipliesThenDividesWithRounding) {
  EXPECT_EQ(ScaleToDpiAt(438, 144), 657);
  // 95 × 144 / 96 = 142.5, which rounds up to 143.
  EXPECT_EQ(ScaleToDpiAt(95, 144), 143);
  EXPECT_EQ(ScaleToDpiAt(292, 144), 438);
  EXPECT_EQ(ScaleToDpiAt(438, 96), 438);
  EXPECT_EQ(ScaleToDpiAt(1, 144), 2) << "1.5 rounds away from zero";
  EXPECT_EQ(ScaleToDpiAt(-1, 144), -2);
  EXPECT_EQ(ScaleToDpiAt(1000000000, 192), 2000000000) << "no 32-bit overflow in the product";
}

TEST(FormatHhMmSs, WrapsAtTwentyFourHours) {
  // The argument counts days, so 25 hours are one day and one hour, and the full day is dropped.
  EXPECT_EQ(FormatHhMmSs(25.0 / 24.0), "01:00:00");
  EXPECT_EQ(FormatHhMmSs(0), "00:00:00");
  EXPECT_EQ(FormatHhMmSs(3725.0 / 86400.0), "01:02:05");
  EXPECT_EQ(FormatHhMmSs(5.0 / 86400.0), "00:00:05");
}

TEST(FormCanResize, OnlyIdleSizesAreBounded) {
  // At 144 DPI the width may run from 585 to 657 and the height from 126 to 143, ends included.
  // The upper ends are 438 and 95 scaled by ScaleToDpiAt.
  EXPECT_TRUE(FormCanResizeAt(kBusyIdle, 585, 126, 144));
  EXPECT_TRUE(FormCanResizeAt(kBusyIdle, 657, 143, 144));
  EXPECT_FALSE(FormCanResizeAt(kBusyIdle, 584, 130, 144));
  EXPECT_FALSE(FormCanResizeAt(kBusyIdle, 658, 130, 144));
  EXPECT_FALSE(FormCanResizeAt(kBusyIdle, 600, 125, 144));
  EXPECT_FALSE(FormCanResizeAt(kBusyIdle, 600, 144, 144));
  EXPECT_TRUE(FormCanResizeAt(kBusyRecording, 2000, 10, 144));
  EXPECT_TRUE(FormCanResizeAt(kBusyResizing, 100, 10, 96));
}

TEST(FormPosition, StoredValuesOverTheCentredDefault) {
  const Point centred = CentredPosition(1280, 800, 438, 95);
  // (1280 - 438) / 2 = 421, and (800 - 95) / 2 = 352.5 is cut to 352.
  EXPECT_EQ(centred.x, 421);
  EXPECT_EQ(centred.y, 352);

  MemoryRegistry reg;
  auto p = LoadFormPosition(reg, centred);
  EXPECT_EQ(p.x, 421);
  EXPECT_EQ(p.y, 352);

  reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosLeft", 7);
  p = LoadFormPosition(reg, centred);
  EXPECT_EQ(p.x, 421) << "PosLeft is not read when PosTop fails";

  reg.WriteInt(RegRoot::CurrentUser, kProgramRegistryKey, "PosTop", 9);
  reg.DeleteValue(RegRoot::CurrentUser, kProgramRegistryKey, "PosLeft");
  p = LoadFormPosition(reg, centred);
  EXPECT_EQ(p.y, 9);
  EXPECT_EQ(p.x, 421) << "a missing PosLeft alone centres horizontally only";

  // A window on a monitor left of the primary one has a negative left edge, so the sign must
  // survive storing and loading.
  SaveFormPosition(reg, {-100, 50});
  p = LoadFormPosition(reg, centred);
  EXPECT_EQ(p.x, -100);
  EXPECT_EQ(p.y, 50);
}

TEST(RunningInstance, OnlyMainNamesTheWindowClass) {
  EXPECT_EQ(RunningInstanceClassFor("main"), "TKRV_SREC_Main");
  EXPECT_EQ(RunningInstanceClassFor("MAIN"), "TKRV_SREC_Main");
  EXPECT_EQ(RunningInstanceClassFor("other"), "");
}

}  // namespace
}  // namespace krv
