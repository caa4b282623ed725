/*
 * Tests set the clock's fields and the sample's result codes, hand both to the engine, then read
 * back what the setters stored. Nothing resets a sample between calls, so a reused one keeps its
 * earlier values until they are set again.
 */
#pragma once
// What FillBuffer talks to, as plain records: the filter's clock and one media sample.
#include <cstdint>
#include <vector>

#include "audiofilter/capture_engine.hpp"

namespace krv::audio {

class FakeClock : public StreamClock {
 public:
  bool running = true;
  bool stopPending = false;
  // Stands still until a test assigns it, in kUnitsPerSecond to the second.
  int64_t streamTime = 0;
  bool IsRunning() override { return running; }
  bool StopCommandPending() override { return stopPending; }
  int64_t StreamTime() override { return streamTime; }
};

class FakeSample : public MediaSample {
 public:
  // The 0xCC fill tells bytes nobody wrote from zeroed silence.
  explicit FakeSample(int32_t size = kCaptureBufferBytes) : data(static_cast<size_t>(size), 0xCC) {}
  std::vector<uint8_t> data;
  // Stays -1 until SetActualDataLength is called, so an explicit length of 0 can be told apart.
  int32_t length = -1;
  bool timed = false;
  int64_t start = 0, end = 0;
  // Preroll starts true so that only a SetPreroll(false) call clears it.
  bool preroll = true, discontinuity = false, syncPoint = false, mediaTypeCleared = false;
  HResult pointerResult = hr::kOk, syncResult = hr::kOk;

  HResult GetPointer(uint8_t*& p) override {
    p = data.data();
    // The pointer is set even when a test picks a failing result.
    return pointerResult;
  }
  int32_t GetSize() override { return static_cast<int32_t>(data.size()); }
  HResult SetActualDataLength(int32_t l) override {
    length = l;
    return hr::kOk;
  }
  HResult SetTime(int64_t s, int64_t e) override {
    timed = true;
    start = s;
    end = e;
    return hr::kOk;
  }
  HResult SetPreroll(bool p) override {
    preroll = p;
    return hr::kOk;
  }
  HResult ClearMediaType() override {
    mediaTypeCleared = true;
    return hr::kOk;
  }
  HResult SetDiscontinuity(bool d) override {
    discontinuity = d;
    return hr::kOk;
  }
  HResult SetSyncPoint(bool s) override {
    syncPoint = s;
    return syncResult;
  }
};

}  // namespace krv::audio
