/*
 * Keeps track of which buffer is newest and which is being read, under one mutex held only for
 * this bookkeeping. The writer calls WriteBuffer, fills that buffer, then calls Publish. The
 * reader calls Acquire, copies, then calls Release.
 */
#include "screenfilter/frame_exchange.hpp"

namespace krv::screen {

int FrameExchange::WriteBuffer() const {
  std::lock_guard<std::mutex> g(lock_);
  for (int i = 0; i < kBuffers; ++i) {
    if (i != newest_ && i != reading_) return i;
  }
  return 0;  // unreachable with three buffers and two taken
}

void FrameExchange::Publish(int buffer) {
  std::lock_guard<std::mutex> g(lock_);
  if (buffer < 0 || buffer >= kBuffers || buffer == reading_) return;
  newest_ = buffer;
  ++sequence_;
}

FrameExchange::Read FrameExchange::Acquire() {
  std::lock_guard<std::mutex> g(lock_);
  if (newest_ < 0) return {};
  // Equal numbers mean nothing was published since the last Acquire. The first read never counts
  // as a repeat: sequence_ is then at least 1 and lastRead_ still 0.
  Read r{newest_, sequence_ == lastRead_};
  if (r.repeated) ++repeats_;
  lastRead_ = sequence_;
  reading_ = newest_;
  return r;
}

void FrameExchange::Release() {
  std::lock_guard<std::mutex> g(lock_);
  reading_ = -1;
}

bool FrameExchange::HasFrame() const {
  std::lock_guard<std::mutex> g(lock_);
  return newest_ >= 0;
}

int64_t FrameExchange::Repeats() const {
  std::lock_guard<std::mutex> g(lock_);
  return repeats_;
}

int64_t FrameExchange::Published() const {
  std::lock_guard<std::mutex> g(lock_);
  return sequence_;
}

void FrameExchange::Reset() {
  std::lock_guard<std::mutex> g(lock_);
  newest_ = -1;
  reading_ = -1;
  sequence_ = 0;
  lastRead_ = 0;
  repeats_ = 0;
}

}  // namespace krv::screen
