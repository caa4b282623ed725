#pragma once
// Hands captured frames from the capture thread to the streaming thread through three
// buffers: the capture writes into one, the newest finished one waits, and the streaming
// thread copies from one. Neither side ever waits for the other's copy.
#include <cstdint>
#include <mutex>

namespace krv::screen {

class FrameExchange {
 public:
  static constexpr int kBuffers = 3;

  // The buffer the next capture may write into: neither the newest frame nor the one
  // being read.
  int WriteBuffer() const;
  // The capture into 'buffer' is complete: it becomes the newest frame.
  void Publish(int buffer);

  struct Read {
    int buffer = -1;        // -1: no frame captured yet
    bool repeated = false;  // the same frame as the previous read (no capture since)
  };
  // Takes the newest frame for copying; it stays untouched until Release.
  Read Acquire();
  void Release();

  bool HasFrame() const;
  // Frames handed out again because no newer capture had finished.
  int64_t Repeats() const;
  int64_t Published() const;
  void Reset();

 private:
  mutable std::mutex lock_;
  int newest_ = -1;
  int reading_ = -1;
  int64_t sequence_ = 0;       // publications so far
  int64_t lastRead_ = 0;       // the sequence number last handed out
  int64_t repeats_ = 0;
};

}  // namespace krv::screen
