#include "screenfilter/frame_schedule.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace krv::screen {
namespace {

constexpr int64_t kMs = 10'000;

TEST(FrameSchedule, SlotsFollowTheRateWithoutDrift) {
  FrameSchedule s(30);
  EXPECT_EQ(s.AvgTimePerFrame(), 333333);
  EXPECT_EQ(s.SlotStart(0), 0);
  EXPECT_EQ(s.SlotStart(1), 333333);
  // 30 slots are exactly one second, however the single periods round.
  EXPECT_EQ(s.SlotStart(30), kUnitsPerSecond);
  EXPECT_EQ(s.SlotStart(30 * 3600), 3600 * kUnitsPerSecond);
  EXPECT_EQ(FrameSchedule(60).AvgTimePerFrame(), 166666);
  EXPECT_EQ(FrameSchedule(0).Fps(), 1);
}

TEST(FrameSchedule, OnTimeCapturesTakeEverySlot) {
  FrameSchedule s(10);
  // Stream time is negative before the graph's start time.
  EXPECT_EQ(s.NextSlot(-200 * kMs), 0);
  for (int64_t k = 0; k < 20; ++k) {
    // Woken at the slot's start plus a little capture time.
    int64_t slot = s.NextSlot(s.SlotStart(k) - 3 * kMs);
    EXPECT_EQ(slot, k);
    s.MarkDelivered(slot);
  }
  EXPECT_EQ(s.Dropped(), 0);
}

TEST(FrameSchedule, LateCaptureDropsMissedSlotsAndKeepsTheGrid) {
  FrameSchedule s(10);  // 100 ms slots
  s.MarkDelivered(s.NextSlot(0));
  // A capture stalls until 350 ms: slots 1 and 2 are over, slot 3 is current.
  int64_t slot = s.NextSlot(350 * kMs);
  EXPECT_EQ(slot, 3);
  s.MarkDelivered(slot);
  EXPECT_EQ(s.Dropped(), 2);
  // The grid did not move: the next frame is due at 400 ms, not 450.
  EXPECT_EQ(s.NextSlot(360 * kMs), 4);
  EXPECT_EQ(s.SlotStart(4), 400 * kMs);
}

TEST(FrameSchedule, SlightlyLateCaptureKeepsItsSlot) {
  FrameSchedule s(10);
  s.MarkDelivered(s.NextSlot(0));
  // 150 ms: slot 1 started at 100 ms and is still current: delivered late, nothing dropped.
  EXPECT_EQ(s.NextSlot(150 * kMs), 1);
  s.MarkDelivered(1);
  EXPECT_EQ(s.Dropped(), 0);
}

TEST(FrameSchedule, ClockRestartedBehindDeliveredFramesIsFollowed) {
  FrameSchedule s(10);
  for (int k = 0; k < 50; ++k) s.MarkDelivered(k);
  // A host restarts stream time near zero after a pause: don't wait five seconds.
  EXPECT_EQ(s.NextSlot(20 * kMs), 0);
  s.Reset();
  EXPECT_EQ(s.LastDelivered(), -1);
  EXPECT_EQ(s.NextSlot(0), 0);
}

}  // namespace
}  // namespace krv::screen
