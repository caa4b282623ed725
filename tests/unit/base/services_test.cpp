/*
 * Checks helpers that read or change the registry, run against a MemoryRegistry so that the
 * machine's own keys stay out of it. Each test takes one registry through several steps, so later
 * expectations rest on what was written before.
 */
#include "base/services.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

TEST(AddonFolder, RegistryValueElseProgramFiles) {
  MemoryRegistry reg;
  // With neither value present the answer is an empty string, not a made-up path.
  EXPECT_EQ(GetMPlayerAddonFolder(reg), "");
  reg.WriteString(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                  "C:\\Program Files");
  EXPECT_EQ(GetMPlayerAddonFolder(reg), "C:\\Program Files\\MPlayer Addon");
  reg.WriteString(RegRoot::LocalMachine, "\\Software\\MPlayer Addon", "MPlayer", "D:\\Tools");
  EXPECT_EQ(GetMPlayerAddonFolder(reg), "D:\\Tools");
  // An empty value counts as absent, so the Program Files folder is used again.
  reg.WriteString(RegRoot::LocalMachine, "\\Software\\MPlayer Addon", "MPlayer", "");
  EXPECT_EQ(GetMPlayerAddonFolder(reg), "C:\\Program Files\\MPlayer Addon");
}

TEST(EncoderHighDpi, WrittenWhenScaledDeletedAt96) {
  MemoryRegistry reg;
  EXPECT_TRUE(SetEncoderHighDpiCompat(reg, "D:\\Tools", false)) << "an absent entry is no error";
  EXPECT_TRUE(SetEncoderHighDpiCompat(reg, "D:\\Tools", true));
  EXPECT_EQ(reg.ReadString(RegRoot::CurrentUser, kAppCompatLayersKey, "D:\\Tools\\ffmpeg.exe"), "~ HIGHDPIAWARE");
  EXPECT_TRUE(SetEncoderHighDpiCompat(reg, "D:\\Tools", false));
  EXPECT_EQ(reg.ReadString(RegRoot::CurrentUser, kAppCompatLayersKey, "D:\\Tools\\ffmpeg.exe"), std::nullopt);
  // A locked key refuses the write, and the caller learns of it from the result.
  reg.SetLocked(RegRoot::CurrentUser, kAppCompatLayersKey, true);
  EXPECT_FALSE(SetEncoderHighDpiCompat(reg, "D:\\Tools", true));
}

TEST(AutoStart, NeverCreatesTheRunKey) {
  MemoryRegistry reg;
  SetAutoStart(reg, "\"C:\\App\\KorvaneScreenRec.exe\" /silent", "Korvane Screen Recorder", true);
  // Without the key nothing is written; once another program's value has brought the key into
  // being, the same call succeeds.
  EXPECT_FALSE(reg.KeyExists(RegRoot::CurrentUser, kRunKey));
  reg.WriteString(RegRoot::CurrentUser, kRunKey, "Other", "x");
  SetAutoStart(reg, "\"C:\\App\\KorvaneScreenRec.exe\" /silent", "Korvane Screen Recorder", true);
  EXPECT_EQ(reg.ReadString(RegRoot::CurrentUser, kRunKey, "Korvane Screen Recorder"),
            "\"C:\\App\\KorvaneScreenRec.exe\" /silent");
  // Switching off needs just the value's name, so the command may be empty.
  SetAutoStart(reg, "", "Korvane Screen Recorder", false);
  EXPECT_EQ(reg.ReadString(RegRoot::CurrentUser, kRunKey, "Korvane Screen Recorder"), std::nullopt);
  EXPECT_EQ(reg.ReadString(RegRoot::CurrentUser, kRunKey, "Other"), "x");
}

}  // namespace
}  // namespace krv
