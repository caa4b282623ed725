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
