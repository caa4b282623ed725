#include "screenfilter/frame_schedule.hpp"

#include <algorithm>

namespace krv::screen {

FrameSchedule::FrameSchedule(int fps) : fps_(std::max(fps, 1)) {}

int64_t FrameSchedule::SlotAt(int64_t time) const {
  if (time <= 0) return 0;
  return time * fps_ / kUnitsPerSecond;
}

int64_t FrameSchedule::NextSlot(int64_t now) const {
  int64_t next = last_ + 1;
  // Stream time went back behind what we delivered (a host restarted the clock): follow it.
  if (last_ >= 0 && now < SlotStart(last_)) return SlotAt(now);
  // The next slot's whole period is over: skip to the slot we are in now.
  if (now >= SlotStart(next + 1)) return SlotAt(now);
  return next;
}

void FrameSchedule::MarkDelivered(int64_t slot) {
  if (slot > last_ + 1) dropped_ += slot - (last_ + 1);
  last_ = slot;
}

void FrameSchedule::Reset() {
  last_ = -1;
  dropped_ = 0;
}

}  // namespace krv::screen
