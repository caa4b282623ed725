/*
 * Checks how stored recording values become a capture configuration, and how the state of the
 * recording program then alters it. Read turns a map into the by-name lookup that ReadScreenConfig
 * asks, so a key left out of the map stands for a value that was never stored. The neutral-rule
 * test passes that result on to ConfigForOwner, and the last test feeds CheckOwner the facts about
 * a process as plain arguments, so neither a real store nor a live process is needed.
 */
#include "screenfilter/screen_config.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "screenfilter/cursor_overlay.hpp"

namespace krv::screen {
namespace {

// The values are x, y, width and height. The left edge is negative, so a position that falls back
// to the screen's corner (-1280) can be told from one that is simply 0.
const Rect kScreen{-1280, 0, 2560, 1024};  // two monitors, the second left of the primary

// An absent key gives nullopt, which stays distinct from a stored 0: a missing rate and a zero
// rate, or a missing colour and a black one, reach the reader as different inputs.
ScreenConfig Read(const std::map<std::string, uint32_t>& values) {
  return ReadScreenConfig(
      [&](const char* name) -> std::optional<uint32_t> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
      },
      kScreen);
}

// The values here are even and in range, so they must come through unadjusted. The three colour
// values differ from one another, which makes a swapped channel visible.
TEST(ScreenConfig, AreaRecordingAsTheProgramWritesIt) {
  ScreenConfig c = Read({{"RecFPS", 25}, {"RecShowMouse", 1}, {"RecX", 100}, {"RecY", 50},
                         {"RecW", 640}, {"RecH", 480}, {"RecMouseH", 1}, {"RecMouseHA", 245},
                         {"RecMouseHR", 10}, {"RecMouseHG", 20}, {"RecMouseHB", 30}, {"RecPID", 4242}});
  EXPECT_EQ(c.area, (Rect{100, 50, 640, 480}));
  EXPECT_EQ(c.ownerPid, 4242u);
  EXPECT_EQ(c.fps, 25);
  EXPECT_TRUE(c.showCursor);
  EXPECT_EQ(c.window, 0u);
  EXPECT_EQ(c.highlight, (Highlight{true, 245, 10, 20, 30}));
}

// The source is listed as a camera to every program: unless the recorder asked for a picture
// (a size of at least 2 x 2), it delivers the neutral blank frame, whoever opens it.
TEST(ScreenConfig, NeutralRule) {
  // A complete set that gives a picture. Its rate of 30 and its position of 0, 0 differ from the
  // blank frame's 1 and -1280, 0, so the two outcomes cannot be confused.
  const std::map<std::string, uint32_t> armed = {{"RecFPS", 30}, {"RecShowMouse", 1}, {"RecX", 0},
                                                 {"RecY", 0},    {"RecW", 640},       {"RecH", 480},
                                                 {"RecMouseH", 1}, {"RecPID", 4242},  {"RecPIDTime", 99}};
  // The map is taken by value, so armed itself stays unchanged from row to row. A nullopt value
  // erases the key, which makes "missing" and "zero" separate cases.
  auto with = [&](std::map<std::string, uint32_t> v, const char* name, std::optional<uint32_t> value) {
    if (value)
      v[name] = *value;
    else
      v.erase(name);
    return v;
  };
  struct Case {
    const char* what;
    std::map<std::string, uint32_t> values;
    OwnerWatch owner;
    bool blank;
  } cases[] = {
      {"nothing stored (another account, or before the first recording)", {}, OwnerWatch::Off, true},
      {"the neutral values", {{"RecFPS", 1}, {"RecW", 1}, {"RecH", 1}}, OwnerWatch::Off, true},
      {"neutral while the program records", {{"RecFPS", 1}, {"RecW", 1}, {"RecH", 1}, {"RecPID", 4242}},
       OwnerWatch::Watch, true},
      {"a rate and position but no size", {{"RecFPS", 30}, {"RecX", 0}, {"RecY", 0}, {"RecShowMouse", 1}},
       OwnerWatch::Off, true},
      {"no height", with(armed, "RecH", std::nullopt), OwnerWatch::Watch, true},
      {"zero width", with(armed, "RecW", 0u), OwnerWatch::Watch, true},
      {"negative height", with(armed, "RecH", 0x80000000u), OwnerWatch::Watch, true},
      {"armed, the program runs", armed, OwnerWatch::Watch, false},
      {"armed, the program cannot be watched", armed, OwnerWatch::Off, false},
      {"armed by a program that is gone", armed, OwnerWatch::Gone, true},
  };
  for (const Case& k : cases) {
    // A row can turn blank for its size or for its owner. The last row isolates the owner: its
    // values equal those of the two rows above it, and just the Gone state differs.
    const ScreenConfig c = ConfigForOwner(Read(k.values), k.owner, kScreen);
    EXPECT_EQ(c.blank, k.blank) << k.what;
    if (k.blank) {
      // The blank area sits at the corner of the virtual screen even where the stored position was
      // 0, 0, so nothing of the requested place survives.
      EXPECT_EQ(c.area, (Rect{-1280, 0, 2, 2})) << k.what;
      EXPECT_EQ(c.fps, 1) << k.what;
      EXPECT_FALSE(c.showCursor) << k.what;
      EXPECT_FALSE(c.highlight.enabled) << k.what;
      EXPECT_EQ(c.window, 0u) << k.what;
    } else {
      // Off also keeps the picture: being unable to watch the program is no proof that it has
      // ended.
      EXPECT_EQ(c.area, (Rect{0, 0, 640, 480})) << k.what;
      EXPECT_EQ(c.fps, 30) << k.what;
    }
    // The program stays named, so the encoder it started still ends when it does.
    EXPECT_EQ(c.ownerPid, k.values.count("RecPID") ? 4242u : 0u) << k.what;
  }
  EXPECT_EQ(ConfigForOwner(Read(armed), OwnerWatch::Gone, kScreen).ownerStartStamp, 99u);
}

TEST(ScreenConfig, WindowRecordingKeepsHandleAndSize) {
  ScreenConfig c = Read({{"RecFPS", 30}, {"RecW", 300}, {"RecH", 200}, {"RecHandle", 0x1002e}});
  EXPECT_EQ(c.window, 0x1002eu);
  EXPECT_EQ(c.area.width, 300);
  EXPECT_EQ(c.area.height, 200);
}

TEST(ScreenConfig, OddAndOutOfRangeValuesFallBack) {
  struct Case {
    const char* what;
    std::map<std::string, uint32_t> values;
    Rect area;
    int fps;
  };
  // Rows without a usable position expect the screen's corner, -1280, 0. A rate of 0 takes the
  // default, but 0xFFFFFFFF counts as too high and is cut to 60. Positions are read as signed:
  // 0xFFFFFB00 is -1280 and stays, while 0xFFFFFFF6 is -10 and is raised to the top edge, 0.
  const Case cases[] = {
      {"zero rate", {{"RecFPS", 0}, {"RecW", 320}, {"RecH", 240}}, Rect{-1280, 0, 320, 240}, kDefaultFps},
      {"rate above 60", {{"RecFPS", 240}, {"RecW", 320}, {"RecH", 240}}, Rect{-1280, 0, 320, 240}, 60},
      {"negative rate", {{"RecFPS", 0xFFFFFFFFu}, {"RecW", 320}, {"RecH", 240}}, Rect{-1280, 0, 320, 240}, 60},
      {"huge size", {{"RecW", 100000}, {"RecH", 9000}}, Rect{-1280, 0, kMaxSide, kMaxSide}, kDefaultFps},
      {"negative position", {{"RecX", 0xFFFFFB00u}, {"RecY", 0xFFFFFFF6u}, {"RecW", 320}, {"RecH", 240}},
       Rect{-1280, 0, 320, 240}, kDefaultFps},
      {"odd size rounds down to even", {{"RecW", 641}, {"RecH", 481}, {"RecX", 0}, {"RecY", 0}},
       Rect{0, 0, 640, 480}, kDefaultFps},
      {"odd huge size", {{"RecW", 8193}, {"RecH", 3}}, Rect{-1280, 0, kMaxSide, 2}, kDefaultFps},
  };
  for (const Case& k : cases) {
    ScreenConfig c = Read(k.values);
    EXPECT_EQ(c.area, k.area) << k.what;
    EXPECT_EQ(c.fps, k.fps) << k.what;
  }
}

// Positions are kept on the virtual screen (x -1280..1279, y 0..1023): frame and cursor
// arithmetic on them then cannot overflow.
TEST(ScreenConfig, PositionsAreClampedToTheVirtualScreen) {
  // The same stored bits can be valid on one axis and not on the other: 0xFFFFFFFF is -1, which
  // lies on the left monitor for x but above the screen for y, where it becomes 0.
  struct Case {
    uint32_t x, y;
    int32_t wantX, wantY;
  } cases[] = {
      {0x7FFFFFFFu, 0x7FFFFFFFu, 1279, 1023},   // INT32_MAX
      {0x80000000u, 0x80000000u, -1280, 0},     // INT32_MIN
      {0xFFFFFFFFu, 0xFFFFFFFFu, -1, 0},        // -1
      {0xFFFFFB00u, 500, -1280, 500},           // the left monitor's edge
      {1279, 1023, 1279, 1023},                 // the last pixel
      {1280, 1024, 1279, 1023},                 // one past it
  };
  for (const auto& k : cases) {
    const ScreenConfig c = Read({{"RecX", k.x}, {"RecY", k.y}, {"RecW", 320}, {"RecH", 240}});
    EXPECT_EQ(c.area.x, k.wantX) << k.x;
    EXPECT_EQ(c.area.y, k.wantY) << k.y;
    // The cursor anywhere on the screen lands at a representable place in the frame.
    const Point far = CursorInFrame({INT32_MIN / 2, INT32_MAX / 2}, {c.area.x, c.area.y});
    // The expected value is computed in 64 bits so that the test's own subtraction cannot
    // overflow. Without the clamp, an x of INT32_MAX would need -1073741824 - 2147483647, which
    // does not fit in 32 bits.
    EXPECT_EQ(int64_t{far.x}, int64_t{INT32_MIN / 2} - c.area.x);
  }
  // A virtual screen of nothing still gives a position.
  const ScreenConfig c = ReadScreenConfig(
      [](const char* name) -> std::optional<uint32_t> {
        // The size of 2 x 2 is the smallest that is not blank; the other names, the position
        // included, get INT32_MAX. A screen of width 0 has no last pixel (0 + 0 - 1 lies before
        // its first), yet the position must still come out as its origin.
        return std::string(name) == "RecW" || std::string(name) == "RecH" ? std::optional<uint32_t>(2) : 0x7FFFFFFFu;
      },
      Rect{0, 0, 0, 0});
  EXPECT_EQ(c.area.x, 0);
}

TEST(ScreenConfig, HighlightValuesClampAndDefault) {
  // 256 must become 255. Cutting it to a byte would give 0 and turn full red into none.
  ScreenConfig c = Read({{"RecW", 320}, {"RecH", 240}, {"RecMouseH", 1}, {"RecMouseHA", 1000}, {"RecMouseHR", 256}});
  EXPECT_TRUE(c.highlight.enabled);
  EXPECT_EQ(c.highlight.alpha, 255);
  EXPECT_EQ(c.highlight.red, 255);
  // The colour the program uses by default (0x33FFFF) when a value is missing.
  EXPECT_EQ(c.highlight.green, 0xFF);
  EXPECT_EQ(c.highlight.blue, 0x33);
  // RecMouseH alone switches the highlight; a stored opacity does not turn it on.
  EXPECT_FALSE(Read({{"RecW", 320}, {"RecH", 240}, {"RecMouseH", 0}, {"RecMouseHA", 200}}).highlight.enabled);
}

TEST(ScreenConfig, TheRecordingProgramIsWatchedOnlyWhenItIsTheOneThatStartedIt) {
  EXPECT_EQ(Read({{"RecPID", 4242}, {"RecPIDTime", 99}}).ownerStartStamp, 99u);
  // Here expected is the stored start stamp, and actual is the one read from the process, empty if
  // unreadable. The error counts when opening failed. Gone needs evidence: stamps that differ (99
  // against 12) or the invalid-parameter error. A stored stamp of 0 matches whatever is read, and
  // another error gives Off.
  struct Case {
    const char* name;
    uint32_t expected;
    bool opened;
    uint32_t error;
    std::optional<uint32_t> actual;
    OwnerWatch watch;
    const char* logPart;  // nullptr: nothing logged
  } cases[] = {
      {"the program runs", 99, true, 0, 99u, OwnerWatch::Watch, nullptr},
      {"no stamp given (an older program)", 0, true, 0, 12u, OwnerWatch::Watch, nullptr},
      {"the start time cannot be read", 99, true, 0, std::nullopt, OwnerWatch::Watch, nullptr},
      {"the id was reused", 99, true, 0, 12u, OwnerWatch::Gone, "its id is another process's now"},
      {"the program died before", 99, false, kErrorInvalidParameter, std::nullopt, OwnerWatch::Gone, "has ended"},
      {"access denied", 99, false, 5, std::nullopt, OwnerWatch::Off, "cannot be watched (error 5)"},
  };
  for (const auto& c : cases) {
    const OwnerCheck check = CheckOwner(4242, c.expected, c.opened, c.error, c.actual);
    EXPECT_EQ(check.watch, c.watch) << c.name;
    if (c.logPart) {
      EXPECT_NE(check.log.find(c.logPart), std::string::npos) << c.name << ": " << check.log;
      // Searching with rfind from position 0 can match just at the start, so this is a prefix
      // test. The message also has to bring its own line end.
      EXPECT_EQ(check.log.rfind("krvscreenrecorder: recording program 4242 ", 0), 0u) << c.name;
      EXPECT_EQ(check.log.back(), '\n') << c.name;
    } else {
      EXPECT_TRUE(check.log.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace krv::screen
