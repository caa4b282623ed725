/*
 * Checks the parser that turns one line of text into a typed command, first with lines it must
 * accept and then with lines it must refuse. Each accepted line is compared field by field,
 * including the fields its command does not use, so a default that shifts is noticed. A refused
 * line has to give no command and a reason in the error string. The parser only reads the text; a
 * range that depends on the current settings is not its concern.
 */
#include "player/slave_command.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace krv::player;

namespace {

struct Good {
  const char* line;
  CommandKind kind;
  // The numeric argument. It stays 0 for set_property, whose value is handed on as text.
  double value;
  // An optional whole number: -1 means it was not given, so that "mute" can be told from "mute 0".
  // Seek and quit use 0 as their default instead.
  int integer;
  // Set by a trailing 1 on volume and audio_delay. Seek keeps its mode in the integer field, so
  // this stays false there.
  bool absolute;
  const char* name;
  const char* text;
};

TEST(SlaveCommand, ParsesEveryCommandTheEditorSends) {
  // The last row has blanks in front and a carriage return behind, as a line ending in CR LF
  // leaves it; both are stripped. Quotes around on-screen text are removed, and "${volume}" is
  // kept as it is, to be expanded later.
  const Good cases[] = {
      {"pause", CommandKind::Pause, 0, -1, false, "", ""},
      {"seek +5.00", CommandKind::Seek, 5, 0, false, "", ""},
      {"seek -0.50", CommandKind::Seek, -0.5, 0, false, "", ""},
      {"seek +50.00 1", CommandKind::Seek, 50, 1, false, "", ""},
      {"seek +12.30 2", CommandKind::Seek, 12.3, 2, false, "", ""},
      {"frame_step", CommandKind::FrameStep, 0, -1, false, "", ""},
      {"get_time_pos", CommandKind::GetTimePos, 0, -1, false, "", ""},
      {"get_percent_pos", CommandKind::GetPercentPos, 0, -1, false, "", ""},
      {"get_property volume", CommandKind::GetProperty, 0, -1, false, "volume", ""},
      {"set_property speed +2.00", CommandKind::SetProperty, 0, -1, false, "speed", "+2.00"},
      {"set_property brightness -20", CommandKind::SetProperty, 0, -1, false, "brightness", "-20"},
      {"volume 40 1", CommandKind::Volume, 40, -1, true, "", ""},
      {"volume -5", CommandKind::Volume, -5, -1, false, "", ""},
      {"mute", CommandKind::Mute, 0, -1, false, "", ""},
      {"mute 1", CommandKind::Mute, 0, 1, false, "", ""},
      {"speed_set +2.00", CommandKind::SpeedSet, 2, -1, false, "", ""},
      {"speed_incr -0.10", CommandKind::SpeedIncr, -0.1, -1, false, "", ""},
      {"speed_mult +0.50", CommandKind::SpeedMult, 0.5, -1, false, "", ""},
      {"audio_delay +0.25", CommandKind::AudioDelay, 0.25, -1, false, "", ""},
      {"audio_delay 1 1", CommandKind::AudioDelay, 1, -1, true, "", ""},
      {"frame_drop", CommandKind::FrameDrop, 0, -1, false, "", ""},
      {"frame_drop 2", CommandKind::FrameDrop, 0, 2, false, "", ""},
      {"osd", CommandKind::Osd, 0, -1, false, "", ""},
      {"osd 3", CommandKind::Osd, 0, 3, false, "", ""},
      {"osd_show_property_text \"Volume:${volume}\"", CommandKind::OsdShowPropertyText, 0, -1, false, "", "Volume:${volume}"},
      {"osd_show_property_text brightness:-20", CommandKind::OsdShowPropertyText, 0, -1, false, "", "brightness:-20"},
      {"grab_frames", CommandKind::GrabFrames, 0, -1, false, "", ""},
      {"quit", CommandKind::Quit, 0, 0, false, "", ""},
      {"quit 3", CommandKind::Quit, 0, 3, false, "", ""},
      {"  pause\r", CommandKind::Pause, 0, -1, false, "", ""},
  };
  for (const auto& g : cases) {
    SCOPED_TRACE(g.line);
    std::string error;
    auto c = ParseCommand(g.line, &error);
    // Has to be an ASSERT, since the lines below read through the optional.
    ASSERT_TRUE(c.has_value()) << error;
    EXPECT_EQ(c->kind, g.kind);
    EXPECT_DOUBLE_EQ(c->value, g.value);
    EXPECT_EQ(c->integer, g.integer);
    EXPECT_EQ(c->absolute, g.absolute);
    EXPECT_EQ(c->name, g.name);
    EXPECT_EQ(c->text, g.text);
  }
}

TEST(SlaveCommand, OsdTextTakesDurationAndLevel) {
  // Escaped quotes belong to the text and do not end it, so both numbers after the closing quote
  // are still found.
  auto c = ParseCommand("osd_show_property_text \"a b \\\"c\\\"\" 2500 2");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text, "a b \"c\"");
  EXPECT_EQ(c->durationMs, 2500);
  EXPECT_EQ(c->level, 2);
}

TEST(SlaveCommand, RefusesBadCommandsAndArguments) {
  // The groups are unknown names (command names are case-sensitive), missing or surplus arguments,
  // and values out of form or range. Numbers must be plain decimals: a comma, hex, "nan", "inf"
  // and an overflow such as 1e999 are refused. A speed or a speed factor must be above 0, while
  // speed_incr only needs a number.
  const char* bad[] = {
      "",
      "play",
      "PAUSE",
      "pause 1",
      "seek",
      "seek abc",
      "seek 3,5",
      "seek 5 3",
      "seek 5 -1",
      "seek 5 1 1",
      "seek nan",
      "seek inf",
      "seek 0x10",
      "seek 1e999",
      "get_property",
      "get_property a b",
      "set_property volume",
      "volume",
      "volume loud 1",
      "volume 40 x",
      "mute 2",
      "mute yes",
      "speed_set 0",
      "speed_set -1",
      "speed_mult 0",
      "speed_incr",
      "audio_delay",
      "frame_drop 3",
      "frame_drop x",
      "osd 4",
      "osd -1",
      "osd_show_property_text",
      "osd_show_property_text \"unterminated",
      "osd_show_property_text x 10 9",
      "osd_show_property_text x ten",
      "quit x",
      "quit 1000",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    std::string error;
    EXPECT_FALSE(ParseCommand(line, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
