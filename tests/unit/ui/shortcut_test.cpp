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
  } cases[] = {{0x80BC, "Alt+,"},  {0x2070, "Shift+F1"}, {0x20FF, ""}, {0x4000, ""},
               // Layout-independent keys keep our own names whatever the system says.
               {0x402C, "Ctrl+Print Screen"}, {0x13, "Pause"}, {0x206B, "Shift+NumPad+"}};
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

namespace krv {
namespace {

// Every name the menus, the hotkey fields and the log show, without a keyboard layout.
TEST(ShortcutToText, NamesEveryBindableKey) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {
      {0xC06A, "Ctrl+Alt+NumPad*"}, {0xC0BA, "Ctrl+Alt+;"},     {0x6013, "Shift+Ctrl+Pause"},
      {0x002C, "Print Screen"},     {0x0091, "Scroll Lock"},    {0x0087, "F24"},
      {0x00B3, "Play/Pause"},       {0x00AF, "Volume Up"},      {0x8060, "Alt+NumPad0"},
      {0x406F, "Ctrl+NumPad/"},     {0xC0DE, "Ctrl+Alt+'"},     {0xC0C0, "Ctrl+Alt+`"},
      {0x40DC, "Ctrl+\\"},          {0x40BB, "Ctrl+="},         {0xC0BF, "Ctrl+Alt+/"},
      {0x0020, "Space"},            {0x0010, ""},               {0x40A2, ""},  // modifiers alone
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutToText(c.code), c.text) << std::hex << c.code;
  // The layout's sign of a punctuation key wins over the US one.
  EXPECT_EQ(ShortcutToText(0xC0BA, [](uint8_t) { return std::string("\xC3\xBC"); }), "Ctrl+Alt+\xC3\xBC");
}

TEST(CheckHotkey, KeyRulesTable) {
  using V = HotkeyVerdict;
  struct Case {
    ShortcutKeys keys;
    bool win;
    V verdict;
  } cases[] = {
      // Typing keys need Ctrl or Alt.
      {{'K'}, false, V::NeedsCtrlOrAlt},
      {{'K', true}, false, V::NeedsCtrlOrAlt},
      {{0x20}, false, V::NeedsCtrlOrAlt},          // Space
      {{0x0D}, false, V::NeedsCtrlOrAlt},          // Enter
      {{0x1B, true}, false, V::NeedsCtrlOrAlt},    // Shift+Esc
      {{0x09, true}, false, V::NeedsCtrlOrAlt},    // Shift+Tab
      {{0x25}, false, V::NeedsCtrlOrAlt},          // Left
      {{0x2E}, false, V::NeedsCtrlOrAlt},          // Del
      {{0x6A}, false, V::NeedsCtrlOrAlt},          // NumPad*
      {{0xBA, true}, false, V::NeedsCtrlOrAlt},    // Shift+;
      {{0x13, true}, false, V::NeedsCtrlOrAlt},    // Shift+Pause: only function keys take Shift alone
      // With Ctrl or Alt anything goes.
      {{'K', false, true}, false, V::Accepted},
      {{'F', false, true, true}, false, V::Accepted},
      {{0x6A, false, true, true}, false, V::Accepted},
      {{0xBA, false, true, true}, false, V::Accepted},
      {{0x13, true, true}, false, V::Accepted},
      {{0x20, false, false, true}, false, V::Accepted},  // Alt+Space
      // Keys bound alone.
      {{0x79}, false, V::Accepted},                // F10
      {{0x71, true}, false, V::Accepted},          // Shift+F2
      {{0x87, true}, false, V::Accepted},          // Shift+F24
      {{0x2C}, false, V::Accepted},                // Print Screen
      {{0x13}, false, V::Accepted},                // Pause
      {{0x91}, false, V::Accepted},                // Scroll Lock
      {{0xB3}, false, V::Accepted},                // Play/Pause
      {{0xAD}, false, V::Accepted},                // Volume Mute
      // The Windows key has no bit in the stored code.
      {{'K', false, true}, true, V::WindowsKey},
      {{0x79}, true, V::WindowsKey},
      // Windows' own.
      {{0x09, false, false, true}, false, V::ReservedBySystem},
      {{0x09, true, false, true}, false, V::ReservedBySystem},
      {{0x1B, false, true}, false, V::ReservedBySystem},
      {{0x1B, false, false, true}, false, V::ReservedBySystem},
      {{0x73, false, false, true}, false, V::ReservedBySystem},
      {{0x2E, false, true, true}, false, V::ReservedBySystem},
      {{0x73, false, true, true}, false, V::Accepted},  // Ctrl+Alt+F4
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckHotkey(c.keys, c.win), c.verdict) << ShortcutToText(MakeShortcut(c.keys)) << " win=" << c.win;
    EXPECT_EQ(HotkeyVerdictText(c.verdict, [](const std::string& s) { return s; }).empty(), c.verdict == V::Accepted);
  }
  // The stored defaults all pass.
  for (uint16_t code : {24646, 24641, 24663, 8304, 49222, 49217, 49239, 8305})
    EXPECT_EQ(CheckHotkey(SplitShortcut(code)), V::Accepted) << code;
}

}  // namespace
}  // namespace krv
