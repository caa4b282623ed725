/*
 * Turns slave command lines into commands, runs them on a PlayerCore and checks the effects it
 * returns: answer lines, seek target, pause handling, change flags, on-screen text and quitting.
 * The core keeps its settings from one call to the next, so within a test the order of the
 * commands matters, while position and pause state are handed in with each call. Answers are also
 * read back through a small model of the receiving side, which shows that a line is not just
 * printed but recognised with the right value.
 */
#include "player/player_core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/strings.hpp"

using namespace krv::player;

namespace {

// The editor's line dispatcher, as it recognises answers: key compared case-blind on the
// line's start, "=", trimmed value; real values with "." only, rounded to two decimals.
struct Dispatched {
  std::string handler;  // "" when the line is no answer (it goes to the log)
  // Stays 0 for text answers and for lines without a value.
  double value = 0;
  std::string text;
};

// Gives no value for empty text, for a decimal comma and for anything with characters left over
// after the number.
std::optional<double> EditorParseReal(std::string s) {
  s = krv::Trim(s);
  // The empty check must come first: strtod would consume nothing, and the end test below would
  // then hold for an empty string and let it pass as 0.
  if (s.empty() || s.find(',') != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Text such as "5x" stops strtod before the end and is refused.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return std::nearbyint(v * 100) / 100;
}

// Tries the keys in turn. A key whose value is missing or malformed does not end the search but
// moves on to the next key, so a bad answer ends up with an empty handler like any other log line.
Dispatched Dispatch(const std::string& line) {
  struct Key {
    const char* key;
    const char* handler;
    int kind;  // 0 real, 1 text, 2 one char, 3 no value
  };
  // Keys must be in upper case here, because only the line is converted before the comparison.
  const Key keys[] = {{"ANS_TIME_POSITION", "time", 0}, {"ANS_PERCENT_POSITION", "percent", 0},
                      {"ANS_MUTE", "mute", 1},          {"ANS_SPEED", "speed", 0},
                      {"ANS_FRAMEDROPPING", "framedrop", 2}, {"ANS_VOLUME", "volume", 0},
                      {"STARTING PLAYBACK", "start", 3}, {"ANS_AUDIO_DELAY", "audiodelay", 0}};
  for (const auto& k : keys) {
    const std::string key = k.key;
    if (line.size() < key.size() || krv::ToUpperAscii(line.substr(0, key.size())) != key) continue;
    // Has to come before the search for "=", as "Starting playback..." holds none.
    if (k.kind == 3) return {k.handler, 0, ""};
    std::string rest = line.substr(key.size());
    const size_t eq = rest.find('=');
    if (eq == std::string::npos) continue;
    rest = krv::Trim(rest.substr(eq + 1));
    if (rest.empty()) continue;
    // Any value other than "NO", in either case, reads as muted.
    if (k.kind == 1) return {k.handler, 0, krv::ToUpperAscii(rest) == "NO" ? "unmuted" : "muted"};
    if (k.kind == 2) {
      // Exactly one digit from 0 to 2 is taken, so "10" or "3" is no answer.
      if (rest.size() != 1 || rest[0] < '0' || rest[0] > '2') continue;
      return {k.handler, double(rest[0] - '0'), ""};
    }
    auto v = EditorParseReal(rest);
    if (!v) continue;
    return {k.handler, *v, ""};
  }
  return {};
}

// A line that does not parse is recorded as a failure, and the test goes on with a default Command
// instead of reading an empty optional.
Command Cmd(const char* line) {
  auto c = ParseCommand(line);
  EXPECT_TRUE(c) << line;
  return c.value_or(Command{});
}

// Expects exactly one line of output. The empty check keeps a failed expectation from indexing
// past the end.
std::string Only(const Effects& e) {
  EXPECT_EQ(e.output.size(), 1u);
  return e.output.empty() ? "" : e.output[0];
}

TEST(PlayerAnswers, ReachTheEditorsHandlersWithTheirValues) {
  // One core serves all the cases, so each setup command changes what later queries see.
  PlayerCore core(65.4, "C:\\v.mp4");
  const PlaybackState at{32.71, false};
  struct Case {
    const char* setup;  // a command run first, or nullptr
    const char* query;
    const char* handler;
    double value;
    const char* text;
  };
  // The position 32.71 must arrive as 32.7: the dispatcher keeps two decimals, so the shortening
  // is done by the core. The percentage is 32.71 / 65.4 * 100 = 50.02 and is answered as 50.
  const Case cases[] = {
      {nullptr, "get_time_pos", "time", 32.7, ""},
      {nullptr, "get_percent_pos", "percent", 50, ""},
      {"volume 40 1", "get_property volume", "volume", 40, ""},
      {"mute 1", "get_property mute", "mute", 0, "muted"},
      {"mute 0", "get_property mute", "mute", 0, "unmuted"},
      {"speed_set +2.00", "get_property speed", "speed", 2, ""},
      {"frame_drop 2", "get_property framedropping", "framedrop", 2, ""},
      {"frame_drop 0", "get_property framedropping", "framedrop", 0, ""},
      {"set_property audio_delay -0.25", "get_property audio_delay", "audiodelay", -0.25, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    if (c.setup) core.Execute(Cmd(c.setup), at);
    const auto d = Dispatch(Only(core.Execute(Cmd(c.query), at)));
    EXPECT_EQ(d.handler, c.handler);
    EXPECT_DOUBLE_EQ(d.value, c.value);
    EXPECT_EQ(d.text, c.text);
  }
  EXPECT_EQ(Dispatch("Starting playback...").handler, "start");
}

// With length 0 there is nothing to divide by, so the answer is 0 even at second 12.
TEST(PlayerAnswers, PercentOfAnUnknownLengthIsZero) {
  PlayerCore core(0, "x");
  EXPECT_EQ(Only(core.Execute(Cmd("get_percent_pos"), {12, false})), "ANS_PERCENT_POSITION=0");
}

TEST(PlayerAnswers, UnknownPropertyIsAnErrorNotAValue) {
  PlayerCore core(10, "x");
  EXPECT_EQ(Only(core.Execute(Cmd("get_property bogus"), {})), "ANS_ERROR=PROPERTY_UNKNOWN");
  // The error line starts with no known key, so the editor cannot take it for a value.
  EXPECT_EQ(Dispatch("ANS_ERROR=PROPERTY_UNKNOWN").handler, "");
}

TEST(PlayerCommands, SeekTargetsClampedToTheFile) {
  PlayerCore core(100, "x");
  const struct {
    const char* cmd;
    // The second argument of seek picks the meaning: none is an offset in seconds, 1 a percentage
    // of the length, 2 a position in seconds. From 10, "-20.00" gives -10 and is raised to 0; 150
    // percent of 100 is lowered to 100.
    double from, to;
  } cases[] = {{"seek +5.00", 10, 15},  {"seek -20.00", 10, 0},    {"seek +50.00 1", 10, 50},
               {"seek +150 1", 10, 100}, {"seek +12.50 2", 80, 12.5}, {"seek +500 2", 0, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const auto e = core.Execute(Cmd(c.cmd), {c.from, true});
    ASSERT_TRUE(e.seekTo);
    EXPECT_DOUBLE_EQ(*e.seekTo, c.to);
    // Playback was paused in the state passed in, so a seek also ends the pause.
    EXPECT_EQ(e.pause, PauseEffect::Resume);
    EXPECT_TRUE(e.output.empty());
  }
}

// Commands fall into four groups: one toggles the pause, one steps, a few leave it alone, and the
// others listed resume playback. The queries are not all alike: get_time_pos keeps the pause,
// get_percent_pos ends it.
TEST(PlayerCommands, PauseRulesMatchTheController) {
  PlayerCore core(10, "x");
  const struct {
    const char* cmd;
    PauseEffect effect;
  } cases[] = {{"pause", PauseEffect::Toggle},          {"frame_step", PauseEffect::Step},
               {"get_time_pos", PauseEffect::Keep},     {"get_property volume", PauseEffect::Keep},
               {"osd_show_property_text x", PauseEffect::Keep}, {"audio_delay 1", PauseEffect::Keep},
               {"volume 5 1", PauseEffect::Resume},     {"mute", PauseEffect::Resume},
               {"speed_set 1", PauseEffect::Resume},    {"get_percent_pos", PauseEffect::Resume},
               {"grab_frames", PauseEffect::Resume},    {"osd 2", PauseEffect::Resume},
               {"frame_drop 1", PauseEffect::Resume},   {"set_property contrast 5", PauseEffect::Resume}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(core.Execute(Cmd(c.cmd), {1, true}).pause, c.effect);
  }
}

TEST(PlayerCommands, SettingsChangeAndClamp) {
  PlayerCore core(10, "x");
  const PlaybackState at{};
  // The trailing 1 sets the volume outright; without it the number is an offset. 40 + 80 = 120 is
  // cut to 100, then 100 - 130 = -30 is raised to 0.
  core.Execute(Cmd("volume 40 1"), at);
  core.Execute(Cmd("volume +80"), at);
  EXPECT_DOUBLE_EQ(core.Settings().volume, 100);
  core.Execute(Cmd("volume -130"), at);
  EXPECT_DOUBLE_EQ(core.Settings().volume, 0);

  // Without an argument mute flips the current state.
  core.Execute(Cmd("mute"), at);
  EXPECT_TRUE(core.Settings().mute);
  core.Execute(Cmd("mute"), at);
  EXPECT_FALSE(core.Settings().mute);

  EXPECT_TRUE(core.Execute(Cmd("speed_set +2.00"), at).speedChanged);
  // The speed is 2 already, so nothing is reported as changed.
  EXPECT_FALSE(core.Execute(Cmd("speed_set 2"), at).speedChanged);
  // Continues from speed 2: 2 * 0.5 = 1, and 1 + 0.25 = 1.25.
  core.Execute(Cmd("speed_mult +0.50"), at);
  core.Execute(Cmd("speed_incr +0.25"), at);
  EXPECT_DOUBLE_EQ(core.Settings().speed, 1.25);
  // 1.25 - 5 is negative; the speed stops at 0.01 and never reaches zero.
  core.Execute(Cmd("speed_incr -5"), at);
  EXPECT_DOUBLE_EQ(core.Settings().speed, 0.01);

  core.Execute(Cmd("audio_delay +0.50"), at);
  core.Execute(Cmd("audio_delay +0.25"), at);
  EXPECT_DOUBLE_EQ(core.Settings().audioDelay, 0.75);
  // With the trailing 1 the delay is replaced, not added to: -1 instead of 0.75 - 1 = -0.25.
  core.Execute(Cmd("audio_delay -1 1"), at);
  EXPECT_DOUBLE_EQ(core.Settings().audioDelay, -1);

  core.Execute(Cmd("frame_drop"), at);  // cycles from disabled
  EXPECT_EQ(core.Settings().frameDrop, FrameDropMode::Enabled);
  // Without an argument the level moves on by one, from its initial 1 to 2.
  core.Execute(Cmd("osd"), at);
  EXPECT_EQ(core.Settings().osdLevel, 2);

  EXPECT_TRUE(core.Execute(Cmd("set_property brightness -250"), at).coloursChanged);
  EXPECT_EQ(core.Settings().brightness, -100);
  // The flag compares the values after clamping: -250 was stored as -100, so setting -100 changes
  // nothing.
  EXPECT_FALSE(core.Execute(Cmd("set_property brightness -100"), at).coloursChanged);
}

// Values beyond the int range once wrapped on the conversion and landed on the wrong end.
TEST(PlayerCommands, ColourValuesBeyondTheIntRangeClampToTheNearerEnd) {
  PlayerCore core(10, "x");
  const PlaybackState at;
  struct Case {
    const char* line;
    int brightness;
  } cases[] = {{"set_property brightness 3000000000", 100}, {"set_property brightness -3000000000", -100},
               {"set_property brightness 1e300", 100}, {"set_property brightness -1e300", -100},
               {"set_property brightness 49.5", 50}};
  // The rows alternate between the two ends, so each has to move the value and none can pass on
  // what the row before it left behind. The last row shows rounding: 49.5 becomes 50.
  for (const auto& c : cases) {
    core.Execute(Cmd(c.line), at);
    EXPECT_EQ(core.Settings().brightness, c.brightness) << c.line;
  }
}

TEST(PlayerCommands, BadPropertyValuesChangeNothing) {
  PlayerCore core(10, "x");
  // A copy, so the comparison at the end is against the settings from before the bad lines.
  const PlayerSettings before = core.Settings();
  const char* bad[] = {"set_property volume loud", "set_property speed 0", "set_property mute maybe",
                       "set_property framedropping 3", "set_property contrast x", "set_property bogus 1",
                       "set_property osdlevel 9"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    const auto e = core.Execute(Cmd(line), {});
    // A refused value must not resume playback either, although a valid set_property does.
    EXPECT_EQ(e.pause, PauseEffect::Keep);
    EXPECT_FALSE(e.coloursChanged || e.speedChanged);
    ASSERT_EQ(e.output.size(), 1u);
    // The one line of output reports the error and must not look like an answer.
    EXPECT_EQ(Dispatch(e.output[0]).handler, "");
  }
  EXPECT_DOUBLE_EQ(core.Settings().volume, before.volume);
  EXPECT_DOUBLE_EQ(core.Settings().speed, before.speed);
  EXPECT_EQ(core.Settings().frameDrop, before.frameDrop);
  EXPECT_EQ(core.Settings().osdLevel, before.osdLevel);
}

TEST(PlayerCommands, OsdTextExpandsPropertiesAndHonoursItsLevel) {
  PlayerCore core(10, "x");
  core.Execute(Cmd("volume 40 1"), {});
  // A known property is filled in with six decimals, and an unknown one leaves "(unavailable)" in
  // its place instead of failing the command. The number after the text is how long it shows, in
  // milliseconds.
  auto e = core.Execute(Cmd("osd_show_property_text \"Volume:${volume} ${nope}\" 1500"), {});
  ASSERT_TRUE(e.osdText);
  EXPECT_EQ(*e.osdText, "Volume:40.000000 (unavailable)");
  EXPECT_EQ(e.osdMs, 1500);
  EXPECT_FALSE(core.Execute(Cmd("osd_show_property_text x 1000 2"), {}).osdText);  // level 1 < 2
  core.Execute(Cmd("osd 0"), {});
  EXPECT_TRUE(core.Execute(Cmd("osd_show_property_text x"), {}).osdText);  // level 0 text shows at 0
}

TEST(PlayerCommands, QuitEndsWithItsCode) {
  PlayerCore core(10, "x");
  auto e = core.Execute(Cmd("quit 2"), {});
  EXPECT_TRUE(e.quit);
  EXPECT_EQ(e.exitCode, 2);
  // The reason for the exit is the last line: false stands for a quit command, true for the end of
  // the file.
  EXPECT_EQ(ExitLines(false).back(), "ID_EXIT=QUIT");
  EXPECT_EQ(ExitLines(true).back(), "ID_EXIT=EOF");
}

}  // namespace
