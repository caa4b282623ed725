#include "ui/shortcut.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

TEST(ShortcutToText, DefaultHotkeysAndEdges) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {
      {8304, "Shift+F1"},      {24646, "Shift+Ctrl+F"}, {49222, "Ctrl+Alt+F"}, {0x6057, "Shift+Ctrl+W"},
      {0xE07B, "Shift+Ctrl+Alt+F12"}, {0x2E, "Del"},   {0, ""},              {0x20FF, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutToText(c.code), c.text) << c.code;
}

TEST(ShortcutToText, KeysWithoutOwnTextAreNamedByTheSystem) {
  const KeyNameLookup system = [](uint8_t vk) -> std::string {
    switch (vk) {
      case 0x2C: return "Prnt Scrn";
      case 0x13: return "Pause";
      case 0xBC: return ",";
      case 0x6B: return "Num +";
      case 0x70: return "wrong";  // our own names come first
    }
    return {};
  };
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {{0x402C, "Ctrl+Prnt Scrn"}, {0x13, "Pause"}, {0x80BC, "Alt+,"}, {0x206B, "Shift+Num +"},
               {0x2070, "Shift+F1"},       {0x20FF, ""},    {0x4000, ""}};
  for (const auto& c : cases) EXPECT_EQ(ShortcutToText(c.code, system), c.text) << c.code;
}

}  // namespace
}  // namespace krv

namespace krv {
namespace {

TEST(Shortcut, EncodingRoundTrips) {
  for (uint8_t vk : {uint8_t{'A'}, uint8_t{'Z'}, uint8_t{'0'}, uint8_t{0x70}, uint8_t{0x87}, uint8_t{0x2E}, uint8_t{0x20}})
    for (int mods = 0; mods < 8; ++mods) {
      const ShortcutKeys k{vk, (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0};
      const uint16_t code = MakeShortcut(k);
      EXPECT_EQ(SplitShortcut(code), k);
      EXPECT_EQ(code & 0xFF, vk);
      EXPECT_EQ(code & 0x1F00, 0);
      EXPECT_FALSE(ShortcutToText(code).empty());
    }
  // The stored defaults as the fields record them.
  EXPECT_EQ(MakeShortcut({'F', true, true, false}), 24646);
  EXPECT_EQ(MakeShortcut({0x70, true, false, false}), 8304);
  EXPECT_EQ(MakeShortcut({'W', false, true, true}), 49239);
  EXPECT_EQ(SplitShortcut(49217), (ShortcutKeys{'A', false, true, true}));
}

TEST(Shortcut, ModifierKeysAloneAreNoShortcut) {
  for (uint8_t vk : {0x10, 0x11, 0x12, 0x5B, 0x5C, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}) {
    EXPECT_TRUE(IsModifierKey(vk)) << int(vk);
    EXPECT_EQ(MakeShortcut({vk, true, true, false}), 0) << int(vk);
  }
  EXPECT_FALSE(IsModifierKey('A'));
  EXPECT_EQ(MakeShortcut({0, true, false, false}), 0);
}

}  // namespace
}  // namespace krv
