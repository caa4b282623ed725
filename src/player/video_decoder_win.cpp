/*
 * Decodes raw frames ahead of playback: a worker thread reads fixed-size pictures from the child's
 * output, stamps each with its media time and queues it, setting the wake event for the consumer.
 * PeekTime and Take serve the queue from the front, and Recycle hands used pixel buffers back to
 * the worker. One mutex guards the queue, the spare buffers and both flags.
 */
#include "player/video_decoder_win.hpp"

namespace krv::player {
namespace {
// Frames decoded ahead: enough to ride out a slow frame without holding seconds of memory.
constexpr size_t kAhead = 4;
}

bool VideoDecoder::Start(const std::wstring& commandLine, int w, int h, double start, double fps) {
  Stop();
  w_ = w;
  h_ = h;
  start_ = start;
  fps_ = fps > 0 ? fps : 25;
  {
    std::lock_guard<std::mutex> g(lock_);
    frames_.clear();
    stop_ = false;
    ended_ = false;
  }
  // Twice one frame's bytes, so 640x480 gives 2,457,600; the cast comes first so that the product
  // is not computed in int.
  if (!child_.Start(commandLine, false, static_cast<size_t>(w) * h * 4 * 2)) {
    std::lock_guard<std::mutex> g(lock_);
    ended_ = true;
    return false;
  }
  if (!thread_.Start([this] { Run(); })) {
    child_.Kill();
    std::lock_guard<std::mutex> g(lock_);
    ended_ = true;
    return false;
  }
  return true;
}

void VideoDecoder::Run() {
  const size_t bytes = static_cast<size_t>(w_) * h_ * 4;
  for (int64_t index = 0;; ++index) {
    Frame f;
    f.w = w_;
    f.h = h_;
    // Computed from the index rather than summed, so rounding does not build up: start 10 at 25
    // fps puts index 50 at 12.0.
    f.time = start_ + static_cast<double>(index) / fps_;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!spare_.empty()) {
        f.pixels = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // Spares outlive a restart and may have the old size; one that fits keeps its stale pixels,
    // which the read overwrites.
    if (f.pixels.size() != bytes) f.pixels.assign(bytes, 0);
    if (!ChildProcess::ReadFull(child_.Output(), f.pixels.data(), bytes)) break;
    std::unique_lock<std::mutex> g(lock_);
    // The frame in hand waits outside the queue, so up to five are held. Testing stop_ here lets
    // Stop end the wait.
    room_.wait(g, [&] { return stop_ || frames_.size() < kAhead; });
    if (stop_) return;
    frames_.push_back(std::move(f));
    g.unlock();
    SetEvent(wake_);
  }
  std::lock_guard<std::mutex> g(lock_);
  ended_ = true;
  SetEvent(wake_);
}

void VideoDecoder::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
  }
  room_.notify_all();
  // The child is not waited for: its end may take a while on a busy machine, and commands
  // wait behind this. The reading thread is broken off instead.
  child_.Terminate();
  thread_.Join();
  child_.Kill();
  std::lock_guard<std::mutex> g(lock_);
  frames_.clear();
  ended_ = true;
}

size_t VideoDecoder::Count() {
  std::lock_guard<std::mutex> g(lock_);
  return frames_.size();
}

bool VideoDecoder::PeekTime(double* time) {
  std::lock_guard<std::mutex> g(lock_);
  if (frames_.empty()) return false;
  *time = frames_.front().time;
  return true;
}

bool VideoDecoder::Take(Frame* out) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (frames_.empty()) return false;
    *out = std::move(frames_.front());
    frames_.pop_front();
  }
  room_.notify_all();
  return true;
}

void VideoDecoder::Recycle(std::vector<uint8_t>&& pixels) {
  std::lock_guard<std::mutex> g(lock_);
  if (pixels.size() == static_cast<size_t>(w_) * h_ * 4 && spare_.size() < kAhead + 2) spare_.push_back(std::move(pixels));
}

bool VideoDecoder::Ended() {
  std::lock_guard<std::mutex> g(lock_);
  // Frames still queued count: with two left after the child's end this stays false until both are
  // taken.
  return ended_ && frames_.empty();
}

}  // namespace krv::player
