#pragma once
// The playback clock: media time from a millisecond tick, with pause, seek and speed. When
// sound plays, its position is the master and the clock follows it.
#include <cstdint>

namespace krv::player {

class PlaybackClock {
 public:
  // Starts (or restarts) at `position`; the pause state is kept.
  void Reset(double position, int64_t nowMs);
  // Media time now, never past the length (when one is known).
  double Position(int64_t nowMs) const;
  void SetPaused(bool paused, int64_t nowMs);
  bool Paused() const { return paused_; }
  void SetSpeed(double speed, int64_t nowMs);
  double Speed() const { return speed_; }
  void SetLength(double length) { length_ = length; }
  // Follows the master position (the sound) when it differs by more than `tolerance` seconds.
  // Small differences are left alone so the picture does not jitter with the sound's granularity.
  void Follow(double masterPosition, int64_t nowMs, double tolerance = 0.04);
  // True once the clock has reached the length.
  bool AtEnd(int64_t nowMs) const;
  // Milliseconds of wall time until the clock reaches `position` (0 when reached; -1 while paused).
  int64_t MsUntil(double position, int64_t nowMs) const;

 private:
  double base_ = 0;
  int64_t baseMs_ = 0;
  double speed_ = 1.0;
  double length_ = 0;
  bool paused_ = false;
};

}  // namespace krv::player
