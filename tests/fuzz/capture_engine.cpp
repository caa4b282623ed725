// The audio capture engine driven by a little program read from the input: packets with any
// frame count and flags (through StorePacket and through the capture thread's loop with
// failing calls), format starts, buffer-size negotiations, resets, reads and whole samples.
// Sleeping is where another thread would act: it asks for a stop, so no wait can hang.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "audiofilter/capture_engine.hpp"

namespace {

using namespace krv::audio;

// Past the end of the input it yields zeros, so an operation cut short still gets all its
// arguments and the main loop then ends.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Done() const { return p_ >= end_; }
  uint8_t U8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  int32_t I32() { return static_cast<int32_t>(U16() | (static_cast<uint32_t>(U16()) << 16)); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Bounds the frame size chosen in the main loop and, with it, the buffer behind PacketBytes.
constexpr int32_t kMaxFrameSize = 64;

// Enough bytes for the largest packet the program can describe.
const uint8_t* PacketBytes() {
  // Built once and shared by all runs: 65535 frames of 64 bytes, 4,194,240 in all. Since 7 is odd,
  // the pattern passes through all 256 byte values before it repeats.
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(size_t{0xFFFF} * kMaxFrameSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
  }();
  return bytes.data();
}

// One scripted step of the capture loop: what the packet holds and what each of the three calls
// for it returns.
struct Packet {
  uint32_t frames, flags;
  HResult size, get, release;
  bool endpointChange;  // the endpoint notification arrives before this packet
};

class Source : public PacketSource {
 public:
  std::deque<Packet> script;
  // Only looks at the front packet; GetBuffer removes it, so a failure here leaves it queued.
  HResult GetNextPacketSize(uint32_t& frames) override {
    frames = script.empty() ? 0 : script.front().frames;
    return script.empty() ? hr::kOk : script.front().size;
  }
  HResult GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override {
    if (script.empty()) __builtin_trap();  // asked for a packet it was told is not there
    const Packet p = script.front();
    script.pop_front();
    data = PacketBytes();
    frames = p.frames;
    flags = p.flags;
    // Kept aside because the packet has already left the script when ReleaseBuffer is called.
    release_ = p.release;
    return p.get;
  }
  HResult ReleaseBuffer(uint32_t) override { return release_; }
  void Stop() override { ++stops; }
  bool EndpointChanged() override {
    if (script.empty() || !script.front().endpointChange) return false;
    // Each notification is reported once; left set, it would be seen again at the next query.
    script.front().endpointChange = false;
    return true;
  }
  HResult Reopen() override {
    ++reopens;
    // The counter is raised first, so bit 1 decides the first reopen and bit 0 the eighth. With
    // 0x02 the first fails and the next seven succeed.
    return (reopenResults >> (reopens % 8)) & 1 ? kDeviceInvalidated : hr::kOk;
  }
  int stops = 0;
  int reopens = 0;
  uint8_t reopenResults = 0;  // bit n: the reopen n (mod 8) fails

 private:
  HResult release_ = hr::kOk;
};

class Clock : public StreamClock {
 public:
  bool running = true, stopPending = false;
  int64_t time = 0;
  bool IsRunning() override { return running; }
  bool StopCommandPending() override { return stopPending; }
  int64_t StreamTime() override { return time; }
};

// Records what the engine sets so the main loop can check it; length stays -1 until it is written.
class Sample : public MediaSample {
 public:
  explicit Sample(int32_t size) : data(static_cast<size_t>(size)) {}
  HResult GetPointer(uint8_t*& p) override {
    p = data.data();
    return hr::kOk;
  }
  int32_t GetSize() override { return static_cast<int32_t>(data.size()); }
  HResult SetActualDataLength(int32_t n) override {
    length = n;
    return hr::kOk;
  }
  HResult SetTime(int64_t s, int64_t e) override {
    start = s;
    end = e;
    stamped = true;
    return hr::kOk;
  }
  HResult SetPreroll(bool) override { return hr::kOk; }
  HResult ClearMediaType() override { return hr::kOk; }
  HResult SetDiscontinuity(bool d) override {
    discontinuity = d;
    return hr::kOk;
  }
  HResult SetSyncPoint(bool) override { return hr::kOk; }
  std::vector<uint8_t> data;
  int32_t length = -1;
  int64_t start = 0, end = 0;
  bool stamped = false, discontinuity = false;
};

// An unplugged device is followed; any other failure ends the capture thread.
HResult Result(uint8_t b) {
  switch (b & 0x0F) {
    case 0: return kDeviceInvalidated;
    case 1: return hr::kFail;
    default: return hr::kOk;
  }
}

}  // namespace

// Each round takes a byte to pick an operation and further bytes as its arguments, all on one
// engine, so the state left by one operation meets the next in any order. A broken rule traps,
// which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Clock clock;
  // The callback needs the engine before it is constructed, so it goes through this pointer, set
  // before the first operation.
  CaptureEngine* self = nullptr;
  CaptureEngine engine([&] {
    self->RequestStop();
    clock.stopPending = true;
  });
  self = &engine;
  int32_t frameSize = 0;
  int64_t nextSampleStart = 0;

  // The cap on operations bounds the time of a run however long the input is.
  for (int ops = 0; !in.Done() && ops < 64; ++ops) {
    switch (in.U8() % 9) {
      case 0: {
        const uint32_t frames = in.U16();
        const uint32_t flags = in.U8() & 7;
        engine.StorePacket((flags & 1) ? nullptr : PacketBytes(), frames, flags);
        break;
      }
      case 1:
        engine.SetSampleBufferSize(in.I32());
        break;
      case 2:
        engine.SetAllocatedSampleBytes(in.I32());
        break;
      case 3:
        // Gives 0 to 64, zero included, and is remembered for the whole-frame check on samples.
        frameSize = in.U8() % (kMaxFrameSize + 1);
        engine.BeginStart();
        // An earlier wait may have left the stop request set, which would carry over into the new
        // start.
        clock.stopPending = false;
        engine.MarkStarted(frameSize);
        break;
      case 4:
        engine.ResetCaptureBuffer();
        break;
      case 5: {
        std::vector<uint8_t> dest(in.U16() * 16u);
        int32_t length = -1;
        const HResult h = engine.TakeCapturedData(dest.data(), static_cast<int32_t>(dest.size()), length);
        // The length must be written even on failure: the initial -1 traps here, and a failed read
        // must report 0.
        if (length < 0 || static_cast<size_t>(length) > dest.size()) __builtin_trap();
        if (hr::Failed(h) && length != 0) __builtin_trap();
        break;
      }
      case 6: {
        const uint8_t how = in.U8();
        // Bit 0 stops the clock and bit 1 passes 0 as the last argument of FillBuffer.
        clock.running = (how & 1) == 0;
        clock.time += in.U16() * 1000;
        Sample sample(in.U16() * 16);
        // Both values are taken before the call, as the checks below compare against the state it
        // started from.
        const int64_t before = nextSampleStart;
        const bool first = engine.FirstSamplePending();
        const HResult h = engine.FillBuffer(&sample, clock, nextSampleStart, (how & 2) ? 0 : 192000);
        if (h == hr::kOk && sample.length > 0) {
          if (sample.length > sample.GetSize()) __builtin_trap();
          // Skipped for 0, which would divide by zero, and for 1, where it holds anyway.
          if (frameSize > 1 && sample.length % frameSize != 0) __builtin_trap();
          if (!sample.stamped || sample.end < sample.start || nextSampleStart != sample.end) __builtin_trap();
          // Only the first sample after a start is stamped back from the clock; time never runs back.
          if (!first && sample.start < before) __builtin_trap();
          // A sample that does not start where the previous one ended must be marked as a
          // discontinuity.
          if (!sample.discontinuity && sample.start != before) __builtin_trap();
        }
        break;
      }
      case 7: {
        Source source;
        const int count = in.U8() % 8;
        source.reopenResults = in.U8();
        for (int i = 0; i < count; ++i) {
          const uint8_t results = in.U8();
          const uint8_t flags = in.U8();
          // The three results overlap within one byte. For 0x14 the size call gets 0, an
          // invalidated device, GetBuffer gets 5, success, and the release gets 1, a failure.
          source.script.push_back({in.U16(), flags & 7u, Result(results & 3),
                                   Result(results >> 2), Result(results >> 4), (flags & 8) != 0});
        }
        engine.BeginStart();
        const HResult h = engine.CaptureThreadProc(source);
        // A failing thread must have stopped the source exactly once, and a successful one not at
        // all.
        if (hr::Failed(h) != (source.stops == 1) || source.stops > 1) __builtin_trap();
        break;
      }
      case 8:
        engine.FinishStop();
        break;
    }
    // Checked after each operation, whatever it was: the fill level may never leave the buffer's
    // bounds.
    const int32_t buffered = engine.BufferedBytes();
    if (buffered < 0 || buffered > kCaptureBufferBytes) __builtin_trap();
  }
  return 0;
}
