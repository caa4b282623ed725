/*
 * Checks the playback clock and the frame decisions that depend on it. The clock never reads the
 * time itself: callers pass milliseconds and get media seconds back, so the tests need no waiting.
 * DecideFrame compares a frame's time with such a position, and FitPicture places the picture in
 * the window.
 */
#include "player/clock.hpp"

#include <gtest/gtest.h>

#include "player/frame_schedule.hpp"

using namespace krv::player;

TEST(PlaybackClock, RunsPausesAndSeeks) {
  PlaybackClock c;
  c.Reset(0, 1000);
  EXPECT_DOUBLE_EQ(c.Position(1000), 0);
  EXPECT_DOUBLE_EQ(c.Position(3500), 2.5);
  c.SetPaused(true, 3500);
  EXPECT_DOUBLE_EQ(c.Position(9000), 2.5);
  // A paused clock will not reach 3 s, so there is no waiting time to give.
  EXPECT_EQ(c.MsUntil(3, 9000), -1);
  // The pause itself does not count: 2.5 s plus the 0.5 s since resuming gives 3.0.
  c.SetPaused(false, 9000);
  EXPECT_DOUBLE_EQ(c.Position(9500), 3.0);
  c.Reset(20, 9500);  // seek
  EXPECT_DOUBLE_EQ(c.Position(10500), 21);
  c.SetPaused(true, 10500);
  c.Reset(5, 11000);  // seek while paused stays paused
  EXPECT_DOUBLE_EQ(c.Position(20000), 5);
}

TEST(PlaybackClock, SpeedScalesFromTheMomentItChanges) {
  PlaybackClock c;
  c.Reset(10, 0);
  c.SetSpeed(2.0, 1000);  // 11 s at the change
  EXPECT_DOUBLE_EQ(c.Position(2000), 13);
  // One media second is left, which takes 500 ms at double speed.
  EXPECT_EQ(c.MsUntil(14, 2000), 500);
  c.SetSpeed(0.5, 2000);
  EXPECT_DOUBLE_EQ(c.Position(4000), 14);
}

TEST(PlaybackClock, StopsAtTheEndOfTheFile) {
  PlaybackClock c;
  c.SetLength(5);
  c.Reset(4, 0);
  EXPECT_FALSE(c.AtEnd(900));
  // Reaching the length exactly already counts as the end, and the position stays there
  // afterwards.
  EXPECT_TRUE(c.AtEnd(1000));
  EXPECT_DOUBLE_EQ(c.Position(60000), 5);
  PlaybackClock unknown;  // no length: never ends by itself
  unknown.Reset(0, 0);
  EXPECT_FALSE(unknown.AtEnd(1000000));
}

TEST(PlaybackClock, FollowsTheSoundOnlyBeyondTheTolerance) {
  PlaybackClock c;
  c.Reset(0, 0);
  // 0.02 s away from the clock is ignored; 0.2 s below makes it jump to the sound and run on from
  // there.
  c.Follow(1.02, 1000);
  EXPECT_DOUBLE_EQ(c.Position(1000), 1.0);
  c.Follow(0.8, 1000);
  EXPECT_DOUBLE_EQ(c.Position(1000), 0.8);
  EXPECT_DOUBLE_EQ(c.Position(1100), 0.9);
}

// Half a frame late is still shown, two frames late is dropped, provided that dropping is on and a
// later frame exists.
TEST(FrameSchedule, WaitsShowsAndDropsLateFrames) {
  const double d = 1.0 / 30;
  const struct {
    double frame, clock;
    bool drop, later;
    FrameAction want;
  } cases[] = {
      {1.0, 0.99, true, true, FrameAction::Wait},
      {1.0, 1.0, true, true, FrameAction::Show},
      {1.0, 1.0 + d / 2, true, true, FrameAction::Show},
      {1.0, 1.0 + 2 * d, true, true, FrameAction::Drop},
      {1.0, 1.0 + 2 * d, false, true, FrameAction::Show},  // -framedrop off: every frame is shown
      {1.0, 1.0 + 2 * d, true, false, FrameAction::Show},  // the last frame decoded is never dropped
  };
  for (const auto& c : cases) EXPECT_EQ(DecideFrame(c.frame, c.clock, d, c.drop, c.later), c.want);
}

// For 1280x720 in 400x400 the height would be 225; it is lowered to the even 224, and (400 - 224)
// / 2 gives the top of 88.
TEST(FrameSchedule, PictureIsLetterboxedInTheWindow) {
  const struct {
    int dw, dh, ww, wh;
    PictureRect want;
  } cases[] = {
      {1280, 800, 640, 400, {0, 0, 640, 400}},
      {1280, 800, 640, 480, {0, 40, 640, 400}},   // bars top and bottom
      {1280, 720, 400, 400, {0, 88, 400, 224}},
      {640, 480, 800, 300, {200, 0, 400, 300}},   // bars left and right
      {1280, 800, 641, 401, {0, 0, 640, 400}},    // even sizes for the scaler
      {1280, 800, 1, 1, {0, 0, 0, 0}},
      {0, 0, 640, 480, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitPicture(c.dw, c.dh, c.ww, c.wh), c.want) << c.ww << "x" << c.wh;
}
