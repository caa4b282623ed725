#pragma once
// Keeping a sound device's sample stream in step with another clock. A device runs on its own
// crystal, tens to hundreds of ppm off the graph's clock (and off another device); stamping its
// samples back to back from their count lets that difference pile up. These pieces measure it
// and take it out by dropping or repeating single frames where neighbouring frames differ
// least, so the correction is neither a gap nor a jump a listener hears.
#include <cstdint>
#include <utility>

namespace krv::audio {

// A PI servo on how far one timeline is ahead of another. It is fed an error (seconds) with
// the reference time (seconds) of each delivery; per window (a second by default) it takes the
// largest error seen (late deliveries only ever lower it, so the largest is the steady one),
// learns the first window's value as the point to hold, and from then on answers the rate
// correction: positive means the timeline runs ahead and must be given fewer frames.
class RateServo {
 public:
  static constexpr double kWindowSeconds = 1.0;
  static constexpr double kProportional = 0.3;  // per second
  static constexpr double kIntegral = 0.02;     // per second squared

  struct Tuning {
    double proportional = kProportional;
    double integral = kIntegral;
    // Errors within this many seconds of the point held are left to a buffer that takes them;
    // only the part beyond is corrected.
    double band = 0;
    // The span whose largest error is taken as the offset: one that a loaded machine's run of
    // late deliveries does not fill.
    double window = kWindowSeconds;
  };
  RateServo() = default;
  explicit RateServo(const Tuning& tuning) : tuning_(tuning) {}
  // Far above any real crystal: a clock that seems to need more is a jump, not a rate.
  static constexpr double kMaxCorrection = 0.003;
  // A window this far from the point held is a jump of the timeline, not drift. Ahead of it
  // (more sound than time) the new position is held from then on; behind it, sound was lost
  // without a flag, which TakeLoss reports so the timeline can go back to the clock.
  static constexpr double kJumpSeconds = 0.1;
  // Nothing is corrected until the timeline has moved this far from the point held: below it
  // the delivery's own jitter is what the servo would chase, and a short recording of a close
  // clock stays untouched.
  static constexpr double kEngageSeconds = 0.002;

  // A new reference after a gap: the point to hold is learned again, the rate stays.
  void Restart();
  void Observe(double now, double error);
  double Correction() const { return correction_; }
  // True once after a window that closed a jump behind the point held.
  bool TakeLoss() { return std::exchange(lost_, false); }
  // The learned rate difference (what the integral holds).
  double Rate() const { return integral_; }

 private:
  bool windowOpen_ = false;
  bool haveSetpoint_ = false;
  bool engaged_ = false;
  bool lost_ = false;
  double windowStart_ = 0;
  double windowPeak_ = 0;
  double setpoint_ = 0;
  double integral_ = 0;
  double correction_ = 0;
  Tuning tuning_;
};

// Whole frames to add (positive) or drop (negative) per block for a rate change, carrying the
// fractions from block to block so that no frame of the correction is lost.
class FrameBudget {
 public:
  // `change`: frames wanted per frame given, minus one (-0.001: drop one frame in a thousand).
  int Plan(int frames, double change);
  // Frames planned that could not be applied come back for the next block.
  void GiveBack(int frames) { carry_ += frames; }
  void Reset() { carry_ = 0; }

 private:
  double carry_ = 0;
};

// Drops (count < 0) or repeats (count > 0) |count| single frames of interleaved 16-bit sound,
// each in its own stretch of the block at the place where neighbouring frames differ least.
// `capacity` is how many frames `data` holds. Returns the new frame count; a block too short
// for the change is left as it is.
int AdjustFrames(int16_t* data, int frames, int channels, int count, int capacity);

// Saturating 16-bit sample.
inline int16_t Saturate(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

}  // namespace krv::audio
