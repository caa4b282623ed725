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

}  // namespace
}  // namespace krv
