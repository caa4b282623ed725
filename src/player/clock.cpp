/*
 * Keeps media time as a base position plus the wall time since a base tick, scaled by the speed. A
 * change of pause or speed first folds the elapsed time into the base, so the position does not
 * jump.
 */
#include "player/clock.hpp"

#include <algorithm>
#include <cmath>

namespace krv::player {

void PlaybackClock::Reset(double position, int64_t nowMs) {
  base_ = std::max(0.0, position);
  baseMs_ = nowMs;
}

double PlaybackClock::Position(int64_t nowMs) const {
  double p = base_;
  // From base 10 s at speed 2, 1500 ms later gives 13 s.
  if (!paused_) p += static_cast<double>(nowMs - baseMs_) / 1000.0 * speed_;
  if (length_ > 0) p = std::min(p, length_);
  return std::max(0.0, p);
}

void PlaybackClock::SetPaused(bool paused, int64_t nowMs) {
  if (paused == paused_) return;
  base_ = Position(nowMs);
  baseMs_ = nowMs;
  paused_ = paused;
}

void PlaybackClock::SetSpeed(double speed, int64_t nowMs) {
  base_ = Position(nowMs);
  baseMs_ = nowMs;
  speed_ = speed;
}

void PlaybackClock::Follow(double masterPosition, int64_t nowMs, double tolerance) {
  if (std::fabs(Position(nowMs) - masterPosition) > tolerance) Reset(masterPosition, nowMs);
}

bool PlaybackClock::AtEnd(int64_t nowMs) const { return length_ > 0 && Position(nowMs) >= length_; }

int64_t PlaybackClock::MsUntil(double position, int64_t nowMs) const {
  if (paused_) return -1;
  const double ahead = position - Position(nowMs);
  if (ahead <= 0) return 0;
  // Rounded up so a waiter does not wake early: 10.2 ms becomes 11. The speed must be above zero.
  return static_cast<int64_t>(std::ceil(ahead / speed_ * 1000.0));
}

}  // namespace krv::player
