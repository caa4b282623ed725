#pragma once
// Raw BGRA frames from an encoder child, decoded ahead on a thread of their own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/child_process_win.hpp"

namespace krv::player {

struct Frame {
  double time = 0;
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;  // top-down BGRA rows
};

class VideoDecoder {
 public:
  explicit VideoDecoder(HANDLE wake) : wake_(wake) {}
  ~VideoDecoder() { Stop(); }
  bool Start(const std::wstring& commandLine, int w, int h, double start, double fps);
  void Stop();
  size_t Count();
  // The media time of the next frame, or false when none is decoded yet.
  bool PeekTime(double* time);
  // Moves the next frame out of the queue.
  bool Take(Frame* out);
  bool Ended();  // the child has delivered its last frame
  // Gives a shown or dropped frame's pixels back for the next frames of the same size: a
  // frame is megabytes, and a fresh one per frame would be allocated and zero-filled.
  void Recycle(std::vector<uint8_t>&& pixels);
  int W() const { return w_; }
  int H() const { return h_; }

 private:
  void Run();

  HANDLE wake_;
  ChildProcess child_;
  PipeThread thread_;
  std::mutex lock_;
  std::condition_variable room_;
  std::deque<Frame> frames_;
  std::vector<std::vector<uint8_t>> spare_;
  bool stop_ = false;
  bool ended_ = true;
  int w_ = 0, h_ = 0;
  double start_ = 0, fps_ = 25;
};

}  // namespace krv::player
