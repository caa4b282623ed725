#include "screenfilter/screen_config.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace krv::screen {
namespace {

const Rect kScreen{-1280, 0, 2560, 1024};  // two monitors, the second left of the primary

ScreenConfig Read(const std::map<std::string, uint32_t>& values) {
  return ReadScreenConfig(
      [&](const char* name) -> std::optional<uint32_t> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
      },
      kScreen);
}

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

TEST(ScreenConfig, NeutralValuesGiveTheSmallestEvenFrameAtOneFrameWithNothingDrawn) {
  ScreenConfig c = Read({{"RecFPS", 1}, {"RecW", 1}, {"RecH", 1}});
  EXPECT_EQ(c.area, (Rect{-1280, 0, 2, 2}));
  EXPECT_EQ(c.ownerPid, 0u);  // nobody to watch
  EXPECT_EQ(c.fps, 1);
  EXPECT_FALSE(c.showCursor);
  EXPECT_FALSE(c.highlight.enabled);
  EXPECT_EQ(c.window, 0u);
}

TEST(ScreenConfig, NothingWrittenCapturesTheVirtualScreenAtDefaultRate) {
  ScreenConfig c = Read({});
  EXPECT_EQ(c.area, kScreen);
  EXPECT_EQ(c.fps, kDefaultFps);
  EXPECT_FALSE(c.showCursor);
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
  const Case cases[] = {
      {"zero rate", {{"RecFPS", 0}}, kScreen, kDefaultFps},
      {"rate above 60", {{"RecFPS", 240}}, kScreen, 60},
      {"negative rate", {{"RecFPS", 0xFFFFFFFFu}}, kScreen, 60},
      {"zero size", {{"RecW", 0}, {"RecH", 0}}, kScreen, kDefaultFps},
      {"negative size", {{"RecW", 0xFFFFFF00u}, {"RecH", 0x80000000u}}, kScreen, kDefaultFps},
      {"huge size", {{"RecW", 100000}, {"RecH", 9000}}, Rect{-1280, 0, kMaxSide, kMaxSide}, kDefaultFps},
      {"negative position", {{"RecX", 0xFFFFFB00u}, {"RecY", 0xFFFFFFF6u}}, Rect{-1280, -10, 2560, 1024},
       kDefaultFps},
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

// The encoder's 4:2:0 output cannot take odd sides, wherever the size came from.
TEST(ScreenConfig, OddVirtualScreenFallbackRoundsDownToEven) {
  const Rect odd{0, 0, 1279, 801};
  ScreenConfig c = ReadScreenConfig([](const char*) -> std::optional<uint32_t> { return std::nullopt; }, odd);
  EXPECT_EQ(c.area, (Rect{0, 0, 1278, 800}));
  const Rect tiny{0, 0, 1, 1};
  c = ReadScreenConfig([](const char*) -> std::optional<uint32_t> { return std::nullopt; }, tiny);
  EXPECT_EQ(c.area, (Rect{0, 0, 2, 2}));
}

TEST(ScreenConfig, HighlightValuesClampAndDefault) {
  ScreenConfig c = Read({{"RecMouseH", 1}, {"RecMouseHA", 1000}, {"RecMouseHR", 256}});
  EXPECT_TRUE(c.highlight.enabled);
  EXPECT_EQ(c.highlight.alpha, 255);
  EXPECT_EQ(c.highlight.red, 255);
  // The colour the program uses by default (0x33FFFF) when a value is missing.
  EXPECT_EQ(c.highlight.green, 0xFF);
  EXPECT_EQ(c.highlight.blue, 0x33);
  EXPECT_FALSE(Read({{"RecMouseH", 0}, {"RecMouseHA", 200}}).highlight.enabled);
}

TEST(ScreenConfig, TheRecordingProgramIsWatchedOnlyWhenItIsTheOneThatStartedIt) {
  EXPECT_EQ(Read({{"RecPID", 4242}, {"RecPIDTime", 99}}).ownerStartStamp, 99u);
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
      EXPECT_EQ(check.log.rfind("krvscreenrecorder: recording program 4242 ", 0), 0u) << c.name;
      EXPECT_EQ(check.log.back(), '\n') << c.name;
    } else {
      EXPECT_TRUE(check.log.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace krv::screen
