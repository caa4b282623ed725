#include "audiofilter/drift.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audiofilter/capture_engine.hpp"
#include "audiofilter/engine_fakes.hpp"

namespace krv::audio {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int32_t kFrameBytes = 4;
constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 12000;

std::vector<int16_t> Tone(int frames, double hz, int phase0 = 0) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * kChannels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < kChannels; ++c)
      v[static_cast<size_t>(i) * kChannels + c] =
          static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * kPi * hz * (i + phase0) / kRate)));
  return v;
}

int MaxStep(const std::vector<int16_t>& v) {
  int most = 0;
  for (size_t i = kChannels; i < v.size(); ++i) most = std::max(most, std::abs(v[i] - v[i - kChannels]));
  return most;
}

TEST(AdjustFrames, DropsAndRepeatsSingleFramesWhereTheToneIsFlattest) {
  struct Case {
    int count;
  } cases[] = {{-1}, {-3}, {1}, {3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto v = Tone(960, 1000);
    const int steepest = MaxStep(v);
    v.resize(v.size() + 8 * kChannels);
    const int n = AdjustFrames(v.data(), 960, kChannels, c.count, 968);
    ASSERT_EQ(n, 960 + c.count);
    v.resize(static_cast<size_t>(n) * kChannels);
    // Taken out or doubled at a crest, the tone's steepest step stays what it was.
    EXPECT_LE(MaxStep(v), steepest);
  }
}

TEST(AdjustFrames, LeavesBlocksAloneThatCannotTakeTheChange) {
  auto v = Tone(8, 1000);
  EXPECT_EQ(AdjustFrames(v.data(), 8, kChannels, -3, 8), 8);  // too short to drop three
  EXPECT_EQ(AdjustFrames(v.data(), 8, kChannels, 1, 8), 8);   // no room for one more
}

TEST(FrameBudget, CarriesFractionsSoNoFrameOfTheCorrectionIsLost) {
  FrameBudget b;
  int total = 0;
  for (int i = 0; i < 1000; ++i) total += b.Plan(480, -0.001);
  EXPECT_NEAR(total, -480, 1);  // the last fraction may still be carried
}

// The desktop stream against the stream clock: a device running `ppm` off the clock delivers
// 10 ms packets of a 1 kHz tone by its own count; the streaming thread picks them up a little
// late now and then (up to 4 ms, sometimes two packets at once). Over an hour the stamped
// timeline must stay within a few ms of the clock, every sample follows the last without a
// gap, and the tone has no jump.
struct DriftRun {
  double worst = 0;           // largest offset from where the stamps started, seconds
  double mostCorrection = 0;  // largest rate change applied
  double rate = 0;            // the learned rate difference at the end
  std::vector<double> gaps;   // device times of the samples marked as discontinuities
};

// A desktop device running `ppm` off the stream clock for `seconds`, in 10 ms packets of a
// seamless 1 kHz tone. Every fifth packet waits for the next one; `late(t, random)` says how
// late (seconds) a delivery at device time t comes; `lost(t)` drops the packet of device time t
// before it reaches the engine, without a flag. Every sample must follow the previous one
// without a gap and without a step steeper than the tone's own, except where one is marked (or
// where sound went missing); the offset is not counted for kSettleSeconds after a loss.
constexpr double kSettleSeconds = 12;

DriftRun RunDesktop(double ppm, int seconds, const std::function<double(double, uint32_t)>& late,
                    const std::function<bool(double)>& lost = {}) {
  DriftRun run;
  const auto tone = Tone(kRate, 1000);  // one second: whole periods, so it repeats seamlessly
  // What is captured before the first sample is dropped: the first packet arrives while it waits.
  bool first = true;
  CaptureEngine engine{[&] {
    if (std::exchange(first, false)) engine.StorePacket(reinterpret_cast<const uint8_t*>(tone.data()), 480, 0);
  }};
  engine.BeginStart();
  engine.MarkStarted(kFrameBytes);
  FakeClock clock;
  int64_t next = 0;
  const int steepest = MaxStep(tone);
  const double packetSeconds = 0.01 / (1 + ppm * 1e-6);  // 480 frames by the device's clock
  uint32_t lcg = 12345;
  int phase = 0;
  double firstError = 0;
  int16_t last[kChannels] = {};
  bool haveLast = false;
  int64_t prevEnd = 0;
  const int packets = static_cast<int>(seconds / packetSeconds);
  FakeSample s(65536);
  double lastLoss = -kSettleSeconds;
  for (int p = 0; p < packets; ++p) {
    if (lost && lost((p + 1) * packetSeconds)) {
      lastLoss = (p + 1) * packetSeconds;
      haveLast = false;  // the tone jumps where sound is missing
      phase = (phase + 480) % kRate;
      continue;  // nothing arrives to deliver
    }
    engine.StorePacket(reinterpret_cast<const uint8_t*>(tone.data() + static_cast<size_t>(phase) * kChannels), 480, 0);
    phase = (phase + 480) % kRate;
    lcg = lcg * 1103515245 + 12345;
    if ((lcg >> 16) % 5 == 0 && p + 1 < packets) continue;
    const double arrives = (p + 1) * packetSeconds;
    clock.streamTime = static_cast<int64_t>((arrives + late(arrives, lcg)) * kUnitsPerSecond);
    EXPECT_EQ(engine.FillBuffer(&s, clock, next, kRate * kFrameBytes), hr::kOk);
    if (p > 10 && s.discontinuity) {
      run.gaps.push_back(arrives);
      EXPECT_GE(s.start, prevEnd) << "at packet " << p;
      haveLast = false;
    } else if (p > 10) {
      EXPECT_EQ(s.start, prevEnd) << "at packet " << p;
    }
    prevEnd = s.end;
    // Measured against the packet's arrival, the lateness the test made up is left out.
    const double error = static_cast<double>(s.end) / kUnitsPerSecond - arrives;
    if (p < 10) firstError = error;
    if (p > 10 && arrives - lastLoss >= kSettleSeconds) run.worst = std::max(run.worst, std::abs(error - firstError));
    run.mostCorrection = std::max(run.mostCorrection, std::abs(engine.DriftCorrection()));
    const auto* v = reinterpret_cast<const int16_t*>(s.data.data());
    const int values = s.length / 2;
    int step = haveLast ? std::abs(v[0] - last[0]) : 0;
    for (int i = kChannels; i < values; ++i) step = std::max(step, std::abs(v[i] - v[i - kChannels]));
    EXPECT_LE(step, steepest) << "at packet " << p;
    if (step > steepest) break;
    std::memcpy(last, v + values - kChannels, sizeof last);
    haveLast = true;
  }
  run.rate = engine.DriftRate();
  return run;
}

TEST(DesktopDrift, TheTimelineStaysOnTheStreamClockForAnHour) {
  struct Case {
    double ppm;
    int seconds;
  } cases[] = {{1000, 600}, {-1000, 600}, {100, 3600}, {-287, 600}, {0, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ppm) + " ppm");
    // Deliveries up to 4 ms late.
    const DriftRun run = RunDesktop(c.ppm, c.seconds, [](double, uint32_t r) { return ((r >> 8) % 4000) / 1e6; });
    std::printf("  %+.0f ppm over %d s: largest offset %.1f ms, learned %+.0f ppm\n", c.ppm, c.seconds,
                run.worst * 1e3, run.rate * 1e6);
    // Well inside what a viewer notices (40 ms), without chasing the delivery's jitter.
    EXPECT_LT(run.worst, 0.025);
    EXPECT_TRUE(run.gaps.empty());
    EXPECT_NEAR(run.rate * 1e6, c.ppm, 30);
  }
}

// A loaded machine delivers late for seconds at a time. That is no drift of the device: the
// rate must not follow it, or the pitch wobbles (a 1 kHz tone moving by hertz).
TEST(DesktopDrift, RunsOfLateDeliveriesDoNotBendThePitch) {
  struct Case {
    const char* what;
    double lateFrom, lateTo;  // seconds late during a run
    double runSeconds;        // one run every ten seconds
  } cases[] = {
      {"2 s of 20-60 ms", 0.020, 0.060, 2.0},
      {"1 s of 40-90 ms", 0.040, 0.090, 1.0},
      {"4 s of 20-60 ms", 0.020, 0.060, 4.0},
      // Late past the point where a whole window of it would read as lost sound: a late
      // delivery still takes all that waits, so the good ones in between keep the stamps.
      {"2 s of 100-250 ms", 0.100, 0.250, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DriftRun run = RunDesktop(0, 300, [&](double t, uint32_t r) {
      const bool loaded = std::fmod(t, 10.0) < c.runSeconds;
      return loaded ? c.lateFrom + (c.lateTo - c.lateFrom) * ((r >> 8) % 1000) / 1000.0 : ((r >> 8) % 4000) / 1e6;
    });
    std::printf("  %s: largest correction %.0f ppm, offset %.1f ms\n", c.what, run.mostCorrection * 1e6,
                run.worst * 1e3);
    EXPECT_LT(run.mostCorrection, 300e-6);
    EXPECT_LT(run.worst, 0.025);
    EXPECT_TRUE(run.gaps.empty()) << "a late delivery was taken for lost sound at " << run.gaps[0] << " s";
  }
}

// Sound that never reaches the engine and carries no flag (a driver that drops data under load)
// leaves the stamps behind the clock: everything after it would play early by what was lost.
// Within a couple of the servo's windows the next sample goes back to the clock, marked as a
// discontinuity; a loss too small to tell from delivery jitter is left to the rate servo.
TEST(DesktopDrift, SoundLostWithoutAFlagGoesBackToTheClock) {
  struct Case {
    const char* what;
    std::vector<double> at;  // device times where a stretch is lost
    double seconds;          // how much each time
    size_t gaps;             // marked samples expected
  } cases[] = {
      {"190 ms at 60 s", {60}, 0.19, 1},
      {"1 s at 30 s", {30}, 1.0, 1},
      {"150 ms three times", {20, 70, 120}, 0.15, 3},
      {"20 ms at 60 s", {60}, 0.02, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DriftRun run = RunDesktop(
        100, 180, [](double, uint32_t r) { return ((r >> 8) % 4000) / 1e6; },
        [&](double t) {
          for (double a : c.at)
            if (t >= a && t < a + c.seconds) return true;
          return false;
        });
    std::printf("  %s: %zu marked, offset %.1f ms\n", c.what, run.gaps.size(), run.worst * 1e3);
    ASSERT_EQ(run.gaps.size(), c.gaps);
    // Each mark follows its own loss within the time the offset is not counted.
    for (size_t i = 0; i < run.gaps.size(); ++i) {
      EXPECT_GT(run.gaps[i], c.at[i]);
      EXPECT_LT(run.gaps[i], c.at[i] + kSettleSeconds);
    }
    EXPECT_LT(run.worst, 0.035);
  }
}

}  // namespace
}  // namespace krv::audio
