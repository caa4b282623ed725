/*
 * Measures how fast one timeline drifts from another and turns that into whole frames to drop or
 * repeat. Errors go into the servo, which answers a rate correction; the budget turns a rate into
 * a frame count per block, and AdjustFrames edits the samples in place. Servo and budget keep
 * state between calls, while the sample editing keeps none.
 */
#include "audiofilter/drift.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace krv::audio {

void RateServo::Restart() {
  windowOpen_ = false;
  haveSetpoint_ = false;
  // The proportional part belonged to the old reference; the rate is the device's.
  correction_ = integral_;
}

void RateServo::Observe(double now, double error) {
  if (!windowOpen_) {
    windowOpen_ = true;
    windowStart_ = now;
    windowPeak_ = error;
    return;
  }
  windowPeak_ = std::max(windowPeak_, error);
  const double elapsed = now - windowStart_;
  if (elapsed < tuning_.window) return;
  const double measured = windowPeak_;
  // The observation that closes a window also opens the next one.
  windowStart_ = now;
  windowPeak_ = error;
  if (!haveSetpoint_ || std::abs(measured - setpoint_) > kJumpSeconds) {
    // The first window has no point to compare with, so it never counts as a loss. Holding 0.02, a
    // peak of -0.09 is a loss; a peak of 0.13 only moves the point.
    lost_ = haveSetpoint_ && measured < setpoint_;
    haveSetpoint_ = true;
    correction_ = integral_;
    setpoint_ = measured;
    return;
  }
  double e = measured - setpoint_;
  if (!engaged_ && std::abs(e) < kEngageSeconds) return;
  engaged_ = true;
  // With a band of 0.01, an error of 0.015 counts as 0.005 and one of 0.008 as zero.
  e = std::abs(e) <= tuning_.band ? 0 : e - std::copysign(tuning_.band, e);
  integral_ = std::clamp(integral_ + tuning_.integral * e * elapsed, -kMaxCorrection, kMaxCorrection);
  correction_ = std::clamp(tuning_.proportional * e + integral_, -kMaxCorrection, kMaxCorrection);
}

int FrameBudget::Plan(int frames, double change) {
  // Blocks of 480 at -0.001 carry -0.48, then -0.96, then -1.44: the third drops one frame and
  // keeps -0.44.
  carry_ += frames * change;
  const double whole = std::trunc(carry_);
  carry_ -= whole;
  return static_cast<int>(whole);
}

namespace {

// Where in [from, to) the step from a frame to the next is smallest.
int QuietestStep(const int16_t* data, int from, int to, int channels) {
  int best = from;
  int64_t bestStep = INT64_MAX;
  for (int i = from; i + 1 < to; ++i) {
    int64_t step = 0;
    for (int c = 0; c < channels; ++c)
      step += std::abs(int32_t{data[(i + 1) * channels + c]} - int32_t{data[i * channels + c]});
    if (step < bestStep) {
      bestStep = step;
      best = i;
    }
  }
  return best;
}

}  // namespace

int AdjustFrames(int16_t* data, int frames, int channels, int count, int capacity) {
  const int n = std::abs(count);
  if (count == 0 || channels <= 0 || frames < 4 * n || (count > 0 && frames + count > capacity)) return frames;
  const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(channels);
  int current = frames;
  // From the last stretch back, so earlier stretches keep their places.
  for (int k = n - 1; k >= 0; --k) {
    const int from = frames * k / n;
    const int to = frames * (k + 1) / n;
    const int at = QuietestStep(data, from, to, channels);
    int16_t* next = data + static_cast<size_t>(at + 1) * channels;
    // In a block of 480 with at = 300, dropping moves frames 302 to 479, which is 178; repeating
    // moves 301 to 479, which is 179.
    const int tail = count < 0 ? current - at - 2 : current - at - 1;
    if (count < 0) {
      // frame at+1 goes: at is followed by at+2, both on the flattest stretch.
      std::memmove(next, next + channels, frameBytes * static_cast<size_t>(tail));
    } else {
      std::memmove(next + channels, next, frameBytes * static_cast<size_t>(tail));
      std::memcpy(next, data + static_cast<size_t>(at) * channels, frameBytes);
    }
    current += count < 0 ? -1 : 1;
  }
  return current;
}

}  // namespace krv::audio
