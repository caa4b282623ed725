#pragma once
// When each frame is due. Slot k covers stream time [k/fps, (k+1)/fps) in 100 ns units.
// Frames are delivered at the start of their slot; a capture that comes late never shifts
// the later slots: slots whose time has wholly passed are dropped, so delivery stays on
// the clock (the encoder time-stamps video frames on arrival).
#include <cstdint>

namespace krv::screen {

inline constexpr int64_t kUnitsPerSecond = 10'000'000;

class FrameSchedule {
 public:
  explicit FrameSchedule(int fps);

  int Fps() const { return fps_; }
  // The frame duration as DirectShow states it (VIDEOINFOHEADER::AvgTimePerFrame).
  int64_t AvgTimePerFrame() const { return kUnitsPerSecond / fps_; }
  // Start of a slot; exact for any slot, so rounding never accumulates.
  int64_t SlotStart(int64_t slot) const { return slot * kUnitsPerSecond / fps_; }
  // The slot in which a stream time falls (times before 0 fall in slot 0).
  int64_t SlotAt(int64_t time) const;

  // The slot to deliver next at stream time 'now'.
  int64_t NextSlot(int64_t now) const;
  // Records a delivered slot and counts the slots skipped before it.
  void MarkDelivered(int64_t slot);
  int64_t LastDelivered() const { return last_; }
  int64_t Dropped() const { return dropped_; }
  void Reset();

 private:
  int fps_;
  int64_t last_ = -1;
  int64_t dropped_ = 0;
};

}  // namespace krv::screen
