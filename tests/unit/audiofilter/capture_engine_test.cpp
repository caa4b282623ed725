#include "audiofilter/capture_engine.hpp"

#include "audiofilter/engine_fakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace krv::audio {
namespace {

constexpr int32_t kFrameBytes = 4;         // stereo, 16 bit
constexpr uint32_t kBytesPerSec = 192000;  // 48 kHz
constexpr HResult kServiceNotRunning = static_cast<HResult>(0x88890010);  // AUDCLNT_E_SERVICE_NOT_RUNNING
constexpr HResult kNotFound = static_cast<HResult>(0x80070490);
constexpr const char* kChangedLine = "krvaudiorecorder: default playback device changed, capture follows it\n";
constexpr const char* kLostLine =
    "krvaudiorecorder: the playback device went away, capture follows the default device\n";
constexpr const char* kNoDeviceLine =
    "krvaudiorecorder: no playback device can be captured (hr = 0x80070490), waiting for one\n";

struct Packet {
  uint32_t frames = 0;  // 0: an empty poll
  uint32_t flags = 0;
  uint8_t value = 0;
  HResult sizeResult = hr::kOk;
  HResult getResult = hr::kOk;
  HResult releaseResult = hr::kOk;
  bool endpointChange = false;  // not a packet: the endpoint notification arrives here
};
const Packet kChange{0, 0, 0, hr::kOk, hr::kOk, hr::kOk, true};

// Plays a script of packets the way IAudioCaptureClient hands them out.
class FakeSource : public PacketSource {
 public:
  std::deque<Packet> script;
  std::vector<uint32_t> released;
  int stops = 0;
  std::deque<HResult> reopenResults;  // once empty, every reopen works
  int reopens = 0;
  bool pendingChange = false;
  std::function<void()> onReopen;

  HResult GetNextPacketSize(uint32_t& frames) override {
    frames = 0;
    if (script.empty() || script.front().endpointChange) return hr::kOk;
    const Packet& p = script.front();
    if (hr::Failed(p.sizeResult)) {
      const HResult h = p.sizeResult;
      script.pop_front();
      return h;
    }
    frames = p.frames;
    if (frames == 0) script.pop_front();
    return hr::kOk;
  }
  HResult GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override {
    const Packet p = script.front();
    script.pop_front();
    if (hr::Failed(p.getResult)) return p.getResult;
    bytes_.assign(static_cast<size_t>(p.frames) * kFrameBytes, p.value);
    data = bytes_.data();
    frames = p.frames;
    flags = p.flags;
    releaseResult_ = p.releaseResult;
    return hr::kOk;
  }
  HResult ReleaseBuffer(uint32_t frames) override {
    released.push_back(frames);
    return releaseResult_;
  }
  void Stop() override { ++stops; }
  bool EndpointChanged() override {
    if (std::exchange(pendingChange, false)) return true;
    if (script.empty() || !script.front().endpointChange) return false;
    script.pop_front();
    return true;
  }
  HResult Reopen() override {
    ++reopens;
    if (onReopen) onReopen();
    if (reopenResults.empty()) return hr::kOk;
    const HResult h = reopenResults.front();
    reopenResults.pop_front();
    return h;
  }

 private:
  std::vector<uint8_t> bytes_;
  HResult releaseResult_ = hr::kOk;
};

// Single-threaded: every 1 ms pause of the engine is a step of the test's script, so what
// "arrives while FillBuffer waits" is exact.
class CaptureEngineTest : public ::testing::Test {
 protected:
  int sleeps = 0;
  std::deque<Packet> arriving;  // one packet stored per pause
  std::function<void()> onSleep;
  CaptureEngine engine{[this] { Pause(); }};
  FakeClock clock;
  int64_t nextSampleStart = 0;

  void SetUp() override {
    engine.BeginStart();
    engine.MarkStarted(kFrameBytes);
  }
  void Pause() {
    ++sleeps;
    if (!arriving.empty()) {
      Store(arriving.front());
      arriving.pop_front();
    }
    if (onSleep) onSleep();
    // A test that waits for nothing more would spin for ever: end it like a stop would.
    if (sleeps > 10000) engine.RequestStop();
  }
  void Store(const Packet& p) {
    std::vector<uint8_t> bytes(static_cast<size_t>(p.frames) * kFrameBytes, p.value);
    engine.StorePacket(bytes.data(), p.frames, p.flags);
  }
  HResult Fill(FakeSample& s) { return engine.FillBuffer(&s, clock, nextSampleStart, kBytesPerSec); }
  // The first sample of a capture: 10 ms ending at 5 s.
  void FillFirst() {
    FakeSample s;
    arriving = {{480}};
    clock.streamTime = 5'000'000;
    ASSERT_EQ(Fill(s), hr::kOk);
    ASSERT_EQ(nextSampleStart, 5'000'000);
  }
};

TEST_F(CaptureEngineTest, FirstSampleEndsAtStreamTimeAndIsADiscontinuity) {
  Store({960, 0, 0x11});  // captured before the first sample: dropped
  arriving = {{}, {480, 0, 0x22}};
  clock.streamTime = 30'000'000;  // longer after the start than silence is put before
  FakeSample s;
  ASSERT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 1920);
  EXPECT_EQ(s.data[0], 0x22);
  EXPECT_EQ(s.data[1919], 0x22);
  EXPECT_TRUE(s.timed);
  EXPECT_EQ(s.start, 29'900'000);
  EXPECT_EQ(s.end, 30'000'000);
  EXPECT_TRUE(s.discontinuity);
  EXPECT_TRUE(s.syncPoint);
  EXPECT_FALSE(s.preroll);
  EXPECT_TRUE(s.mediaTypeCleared);
  EXPECT_EQ(nextSampleStart, 30'000'000);
  EXPECT_FALSE(engine.FirstSamplePending());
  EXPECT_FALSE(engine.DiscontinuityPending());
}

// A stream whose first packet comes late starts at the stream's start all the same, the wait
// filled with silence, so its sound starts with the picture; a wait longer than the limit (or
// one that does not fit the sample) is left as it was.
TEST_F(CaptureEngineTest, FirstSampleOfALateStreamStartsWithTheStreamInSilence) {
  struct Case {
    const char* what;
    int64_t streamTime;
    int32_t sampleBytes;
    int32_t leadBytes;  // silence put before the 1,920 captured bytes
    int64_t start;
  };
  const Case cases[] = {
      {"half a second late", 5'000'000, kCaptureBufferBytes, 94'080, 0},
      {"less than a frame late", 100'000 + 200, kCaptureBufferBytes, 0, 200},
      {"a frame and a bit late", 100'000 + 260, kCaptureBufferBytes, 4, 52},
      {"on time", 100'000, kCaptureBufferBytes, 0, 0},
      {"at the limit", kMaxSilentLead + 100'000, kCaptureBufferBytes, 384'000, 0},
      {"beyond the limit", kMaxSilentLead + 100'001, kCaptureBufferBytes, 0, kMaxSilentLead + 1},
      {"does not fit the sample", 5'000'000, 50'000, 0, 4'900'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.MarkStarted(kFrameBytes);  // a new run: its first sample is pending
    arriving = {{480, 0, 0x5A}};
    clock.streamTime = c.streamTime;
    FakeSample s(c.sampleBytes);
    ASSERT_EQ(Fill(s), hr::kOk);
    ASSERT_EQ(s.length, c.leadBytes + 1920);
    EXPECT_EQ(std::count(s.data.begin(), s.data.begin() + c.leadBytes, 0), c.leadBytes);
    EXPECT_EQ(std::count(s.data.begin() + c.leadBytes, s.data.begin() + s.length, 0x5A), 1920);
    EXPECT_EQ(s.start, c.start);
    EXPECT_EQ(s.end, c.streamTime);  // the captured sound still ends now
    EXPECT_TRUE(s.discontinuity);
  }
}

TEST_F(CaptureEngineTest, FollowingSamplesStartAtThePreviousEnd) {
  FillFirst();
  for (int64_t expectedStart : {5'000'000, 5'100'000}) {
    clock.streamTime = 42;  // the clock plays no part in contiguous samples
    arriving = {{480, 0, 0x33}};
    FakeSample s;
    ASSERT_EQ(Fill(s), hr::kOk);
    EXPECT_EQ(s.start, expectedStart);
    EXPECT_EQ(s.end, expectedStart + 100'000);
    EXPECT_FALSE(s.discontinuity);
  }
}

TEST_F(CaptureEngineTest, ReportedGapsMoveTimeForwardButNeverBack) {
  FillFirst();
  struct Case {
    uint32_t flags;
    int64_t streamTime;
    int64_t start;
  } cases[] = {
      {kBufferFlagDiscontinuity, 8'000'000, 7'900'000},                     // a real gap
      {kBufferFlagTimestampError, 5'050'000, 5'000'000},                    // would go back
      {kBufferFlagDiscontinuity | kBufferFlagSilent, 6'000'000, 5'900'000}, // combinations count
      {kBufferFlagSilent | kBufferFlagTimestampError, 1'000'000, 5'000'000},
  };
  for (const auto& c : cases) {
    nextSampleStart = 5'000'000;
    arriving = {{480, c.flags, 0x44}};
    clock.streamTime = c.streamTime;
    FakeSample s;
    ASSERT_EQ(Fill(s), hr::kOk);
    EXPECT_TRUE(s.discontinuity) << c.flags;
    EXPECT_EQ(s.start, c.start) << c.flags;
    EXPECT_EQ(s.end, c.start + 100'000) << c.flags;
    EXPECT_EQ(nextSampleStart, c.start + 100'000);
  }
}

TEST_F(CaptureEngineTest, RunDropsWhatWasCapturedAndRestampsFromTheClock) {
  FillFirst();
  Store({480, 0, 0x55});
  engine.ResetCaptureBuffer();  // the filter's Run
  EXPECT_EQ(engine.BufferedBytes(), 0);
  arriving = {{240, 0, 0x66}};
  clock.streamTime = 9'000'000;
  FakeSample s;
  ASSERT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 960);
  EXPECT_EQ(s.data[0], 0x66);
  EXPECT_TRUE(s.discontinuity);
  EXPECT_EQ(s.start, 8'950'000);
}

TEST_F(CaptureEngineTest, SilentPacketsKeepTheirPlaceAsSilence) {
  FillFirst();
  arriving = {{480, kBufferFlagSilent, 0x77}};
  FakeSample s;
  ASSERT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 1920);
  EXPECT_FALSE(s.discontinuity);
  EXPECT_EQ(s.start, 5'000'000);
  EXPECT_EQ(s.data[0], 0);
  EXPECT_EQ(s.data[1919], 0);
}

TEST_F(CaptureEngineTest, OverflowDeliversAFullBufferAndDropsTheRestWithoutAGap) {
  FillFirst();
  engine.SetSampleBufferSize(96000);
  // 100,000 bytes in 50 packets of 2,000 before FillBuffer runs.
  for (int i = 0; i < 50; ++i) Store({500, 0, static_cast<uint8_t>(i)});
  EXPECT_EQ(engine.BufferedBytes(), 96000);
  EXPECT_FALSE(engine.DiscontinuityPending());
  FakeSample s;
  ASSERT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 96000);
  EXPECT_EQ(s.data[95999], 47);  // the 48th packet is the last that fitted
  EXPECT_EQ(s.data[96000], 0xCC);
  EXPECT_FALSE(s.discontinuity);
  EXPECT_EQ(s.start, 5'000'000);
  EXPECT_EQ(s.end, 10'000'000);
  EXPECT_EQ(engine.BufferedBytes(), 0);
}

TEST_F(CaptureEngineTest, LoweredSampleBufferSizeWithBytesWaiting) {
  FillFirst();
  for (int i = 0; i < 25; ++i) Store({500, 0, 1});  // 50,000 bytes
  engine.SetSampleBufferSize(40000);
  // The next packet finds too much waiting: it starts afresh and reports the gap.
  Store({500, 0, 2});
  EXPECT_EQ(engine.BufferedBytes(), 2000);
  EXPECT_TRUE(engine.DiscontinuityPending());

  // Without a further packet the sample takes no more than the new size.
  engine.ResetCaptureBuffer();
  engine.SetSampleBufferSize(1048576);
  for (int i = 0; i < 25; ++i) Store({500, 0, 3});
  engine.SetSampleBufferSize(40000);
  FakeSample s;
  ASSERT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 40000);
  EXPECT_EQ(engine.BufferedBytes(), 0);
}

// A byte count that ends inside a frame would shift every channel of what follows.
TEST(CaptureEngineFrames, LimitAndSamplesHoldWholeFramesOnly) {
  struct Case {
    int32_t frameBytes;  // channels x 2
    int32_t sampleBufferSize;
    int32_t sampleSize;
    int32_t buffered;  // after overflow
    int32_t length;    // of the next sample
  } cases[] = {
      {6, 1048576, kCaptureBufferBytes, 1048572, 1048572},
      {12, 1048576, kCaptureBufferBytes, 1048572, 1048572},
      {4, 96001, kCaptureBufferBytes, 96000, 96000},     // any suggested size is accepted
      {6, 96000, 1000, 96000, 996},                       // a sample smaller than what waits
      {2, 1048575, kCaptureBufferBytes, 1048574, 1048574},
  };
  for (const auto& c : cases) {
    CaptureEngine engine([] {});
    engine.BeginStart();
    engine.MarkStarted(c.frameBytes);
    engine.SetSampleBufferSize(c.sampleBufferSize);
    EXPECT_EQ(engine.CaptureLimit(), c.buffered) << c.frameBytes << " " << c.sampleBufferSize;
    std::vector<uint8_t> packet(static_cast<size_t>(1000) * c.frameBytes, 7);
    for (int i = 0; i < c.sampleBufferSize / (1000 * c.frameBytes) + 2; ++i) {
      engine.StorePacket(packet.data(), 1000, 0);
    }
    EXPECT_EQ(engine.BufferedBytes(), c.buffered) << c.frameBytes << " " << c.sampleBufferSize;
    FakeSample sample(c.sampleSize);
    int32_t length = 0;
    ASSERT_EQ(engine.TakeCapturedData(sample.data.data(), sample.GetSize(), length), hr::kOk);
    EXPECT_EQ(length, c.length) << c.frameBytes << " " << c.sampleBufferSize;
    EXPECT_EQ(length % c.frameBytes, 0);
  }
}

TEST_F(CaptureEngineTest, SizeRaisedAfterTheAllocatorWasDecidedStaysWithinTheSample) {
  FillFirst();
  engine.SetSampleBufferSize(96000);
  engine.SetAllocatedSampleBytes(96000);
  engine.SetSampleBufferSize(500000);
  EXPECT_EQ(engine.CaptureLimit(), 96000);
  for (int i = 0; i < 50; ++i) Store({500, 0, static_cast<uint8_t>(i)});
  EXPECT_EQ(engine.BufferedBytes(), 96000);
  FakeSample s(96000);
  ASSERT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 96000);
  EXPECT_EQ(s.data[95999], 47);
}

TEST_F(CaptureEngineTest, SampleSmallerThanTheWaitingBytesIsNeverOverrun) {
  FillFirst();
  Store({480, 0, 9});
  FakeSample s(1000);
  ASSERT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 1000);
  EXPECT_EQ(s.end - s.start, 1000 * 10'000'000LL / kBytesPerSec);
  EXPECT_EQ(engine.BufferedBytes(), 0);
}

TEST_F(CaptureEngineTest, StopWhileWaitingForBytesGivesOneEmptySample) {
  FillFirst();
  int pauses = 0;
  onSleep = [&] {
    if (++pauses == 3) engine.RequestStop();
  };
  FakeSample s;
  EXPECT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 0);
  EXPECT_FALSE(s.timed);
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(nextSampleStart, 5'000'000);

  // Until the stop command reaches the streaming thread no further empty samples go out.
  pauses = 0;
  onSleep = [&] {
    if (++pauses == 5) clock.stopPending = true;
  };
  FakeSample next;
  EXPECT_EQ(Fill(next), hr::kFalse);
  EXPECT_EQ(next.length, -1);
  EXPECT_EQ(pauses, 5);
}

TEST_F(CaptureEngineTest, WhilePausedNothingIsKeptAndAStopEndsTheStream) {
  FillFirst();
  clock.running = false;
  Store({480, 0, 1});
  int pauses = 0;
  onSleep = [&] {
    EXPECT_EQ(engine.BufferedBytes(), 0);
    EXPECT_TRUE(engine.DiscontinuityPending());
    if (++pauses == 2) clock.stopPending = true;
  };
  FakeSample s;
  EXPECT_EQ(Fill(s), hr::kFalse);
  EXPECT_EQ(s.length, -1);
  EXPECT_EQ(pauses, 2);
}

TEST_F(CaptureEngineTest, FirstSampleAfterPauseIsStampedFromTheClock) {
  FillFirst();
  clock.running = false;
  // Bytes arrive while paused; the filter runs again at the fourth pause.
  arriving = {{480, 0, 1}, {480, 0, 2}, {240, 0, 3}, {}, {120, 0, 4}};
  int pauses = 0;
  onSleep = [&] {
    if (++pauses == 4) clock.running = true;
  };
  clock.streamTime = 20'000'000;
  FakeSample s;
  ASSERT_EQ(Fill(s), hr::kOk);
  EXPECT_EQ(s.length, 480);
  EXPECT_EQ(s.data[0], 4);
  EXPECT_TRUE(s.discontinuity);
  EXPECT_EQ(s.start, 20'000'000 - 25'000);
}

// The default device changes mid-stream: the bytes before the change go out as they came,
// the first sample from the new device is a discontinuity and time moves over the gap.
TEST_F(CaptureEngineTest, EndpointChangeReopensAndMarksTheGap) {
  std::vector<std::string> log;
  engine.SetLog([&](const std::string& line) { log.push_back(line); });
  FillFirst();
  FakeSource source;
  source.script = {{480, 0, 1}, kChange, {480, 0, 2}, {0, 0, 0, kServiceNotRunning}};
  FakeSample before, after;
  clock.streamTime = 5'100'000;
  source.onReopen = [&] {
    ASSERT_EQ(Fill(before), hr::kOk);
    clock.streamTime = 7'000'000;
  };
  EXPECT_EQ(engine.CaptureThreadProc(source), kServiceNotRunning);
  EXPECT_EQ(source.reopens, 1);
  EXPECT_EQ(before.length, 1920);
  EXPECT_EQ(before.data[0], 1);
  EXPECT_EQ(before.start, 5'000'000);
  EXPECT_FALSE(before.discontinuity);

  ASSERT_EQ(Fill(after), hr::kOk);
  EXPECT_EQ(after.length, 1920);
  EXPECT_EQ(after.data[0], 2);
  EXPECT_TRUE(after.discontinuity);
  EXPECT_EQ(after.start, 6'900'000);
  EXPECT_EQ(log, (std::vector<std::string>{kChangedLine}));
}

TEST_F(CaptureEngineTest, FailedSyncPointKeepsTheFlagsForTheNextSample) {
  arriving = {{480, 0, 1}};
  clock.streamTime = 5'000'000;
  FakeSample bad;
  bad.syncResult = static_cast<HResult>(0x80004005);
  EXPECT_EQ(Fill(bad), static_cast<HResult>(0x80004005));
  EXPECT_TRUE(engine.FirstSamplePending());
  EXPECT_TRUE(engine.DiscontinuityPending());
}

TEST_F(CaptureEngineTest, BadSamplesAreRefused) {
  EXPECT_EQ(engine.FillBuffer(nullptr, clock, nextSampleStart, kBytesPerSec), hr::kPointer);
  FakeSample s;
  s.pointerResult = hr::kFail;
  EXPECT_EQ(Fill(s), hr::kFail);
  EXPECT_EQ(sleeps, 0);
}

// --- the capture thread's loop --------------------------------------------------------

class CaptureLoopTest : public ::testing::Test {
 protected:
  FakeSource source;
  CaptureEngine engine{[this] {
    if (source.script.empty()) engine.RequestStop();
  }};
  void SetUp() override {
    engine.BeginStart();
    engine.MarkStarted(kFrameBytes);
  }
};

TEST_F(CaptureLoopTest, AppendsPacketsInOrderAndReleasesEach) {
  source.script = {{}, {480, 0, 1}, {}, {}, {240, kBufferFlagSilent, 2}, {120, 0, 3}};
  EXPECT_EQ(engine.CaptureThreadProc(source), hr::kOk);
  EXPECT_EQ(source.released, (std::vector<uint32_t>{480, 240, 120}));
  EXPECT_EQ(source.stops, 0);
  ASSERT_EQ(engine.BufferedBytes(), 3360);
  const uint8_t* b = engine.CaptureBuffer();
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1919], 1);
  EXPECT_EQ(b[1920], 0);  // the silent packet
  EXPECT_EQ(b[2880], 3);
}

// An invalidated device is followed (below); any other failure ends the stream.
TEST_F(CaptureLoopTest, FailingPacketCallsEndTheThreadAndStopTheStream) {
  struct Case {
    Packet failing;
    int32_t bufferedAfter;
    size_t releases;
  } cases[] = {
      {{480, 0, 9, kServiceNotRunning}, 1920, 1},
      {{480, 0, 9, hr::kOk, kServiceNotRunning}, 1920, 1},
      {{480, 0, 9, hr::kOk, hr::kOk, kServiceNotRunning}, 3840, 2},  // copied, then release fails
  };
  for (const auto& c : cases) {
    FakeSource src;
    CaptureEngine eng{[] {}};
    eng.BeginStart();
    eng.MarkStarted(kFrameBytes);
    src.script = {{480, 0, 1}, c.failing, {480, 0, 2}};
    EXPECT_EQ(eng.CaptureThreadProc(src), kServiceNotRunning);
    EXPECT_EQ(src.stops, 1);
    EXPECT_EQ(eng.BufferedBytes(), c.bufferedAfter);
    EXPECT_EQ(src.released.size(), c.releases);
  }
}

// Unplugged or disabled: whichever packet call sees it, the source is reopened on the
// default endpoint, what was captured stays, and capture goes on.
TEST_F(CaptureLoopTest, InvalidatedDeviceIsReopenedAndCaptureGoesOn) {
  struct Case {
    Packet failing;
    int32_t bufferedAfter;
    size_t releases;
  };
  const Case cases[] = {
      {{480, 0, 9, kDeviceInvalidated}, 3840, 2},
      {{480, 0, 9, hr::kOk, kDeviceInvalidated}, 3840, 2},
      {{480, 0, 9, hr::kOk, hr::kOk, kDeviceInvalidated}, 5760, 3},  // copied, then release fails
  };
  for (const auto& c : cases) {
    FakeSource src;
    std::vector<std::string> log;
    CaptureEngine eng{[&] {
      if (src.script.empty()) eng.RequestStop();
    }};
    eng.SetLog([&](const std::string& line) { log.push_back(line); });
    eng.BeginStart();
    eng.MarkStarted(kFrameBytes);
    src.script = {{480, 0, 1}, c.failing, {480, 0, 2}};
    EXPECT_EQ(eng.CaptureThreadProc(src), hr::kOk);
    EXPECT_EQ(src.reopens, 1);
    EXPECT_EQ(src.stops, 0);
    EXPECT_EQ(eng.BufferedBytes(), c.bufferedAfter);
    EXPECT_EQ(src.released.size(), c.releases);
    EXPECT_EQ(eng.CaptureBuffer()[0], 1);
    EXPECT_EQ(eng.CaptureBuffer()[c.bufferedAfter - 1], 2);
    EXPECT_EQ(log, (std::vector<std::string>{kLostLine}));
  }
}

// While no device can be opened the thread waits for the next notification instead of
// retrying every pause; the change that brings a device back resumes capture.
TEST_F(CaptureLoopTest, WithoutADeviceItWaitsForTheNextChange) {
  std::vector<std::string> log;
  int pauses = 0;
  CaptureEngine eng{[&] {
    if (++pauses == 200) source.pendingChange = true;
    if (source.script.empty() || pauses > 1000) eng.RequestStop();
  }};
  eng.SetLog([&](const std::string& line) { log.push_back(line); });
  eng.BeginStart();
  eng.MarkStarted(kFrameBytes);
  source.script = {{480, 0, 1}, kChange, {480, 0, 2}};
  source.reopenResults = {kNotFound, hr::kOk};
  EXPECT_EQ(eng.CaptureThreadProc(source), hr::kOk);
  EXPECT_EQ(source.reopens, 2);
  EXPECT_GE(pauses, 200);
  EXPECT_LT(pauses, 210);
  EXPECT_EQ(eng.BufferedBytes(), 3840);
  EXPECT_EQ(log, (std::vector<std::string>{kNoDeviceLine, kChangedLine}));
}

// No notification ever comes: attempts are a second apart and reported once.
TEST_F(CaptureLoopTest, WithoutANotificationItRetriesSlowly) {
  std::vector<std::string> log;
  int pauses = 0;
  CaptureEngine eng{[&] {
    if (++pauses == 2500) eng.RequestStop();
  }};
  eng.SetLog([&](const std::string& line) { log.push_back(line); });
  eng.BeginStart();
  eng.MarkStarted(kFrameBytes);
  source.script = {kChange};
  source.reopenResults = {kNotFound, kNotFound, kNotFound, kNotFound};
  EXPECT_EQ(eng.CaptureThreadProc(source), hr::kOk);
  EXPECT_EQ(source.reopens, 3);
  EXPECT_EQ(log, (std::vector<std::string>{kNoDeviceLine}));
}

// A device that is going away may hand out streams that die at once: each is reopened only
// after a pause, not in a tight loop.
TEST_F(CaptureLoopTest, StreamsThatDieAtOnceAreNotReopenedInALoop) {
  int pauses = 0;
  CaptureEngine eng{[&] {
    ++pauses;
    if (source.script.empty() || pauses > 5000) eng.RequestStop();
  }};
  eng.BeginStart();
  eng.MarkStarted(kFrameBytes);
  Packet dies{0, 0, 0, kDeviceInvalidated};
  source.script = {{480, 0, 1}, dies, dies, dies, {480, 0, 2}};
  EXPECT_EQ(eng.CaptureThreadProc(source), hr::kOk);
  EXPECT_EQ(source.reopens, 3);
  EXPECT_GE(pauses, 2 * kReopenRetryPauses);
  EXPECT_LT(pauses, 3 * kReopenRetryPauses);
  EXPECT_EQ(eng.BufferedBytes(), 3840);
}

TEST_F(CaptureLoopTest, StopRequestedBeforeTheFirstPollEndsAtOnce) {
  source.script = {{480, 0, 1}};
  engine.RequestStop();
  EXPECT_EQ(engine.CaptureThreadProc(source), hr::kOk);
  EXPECT_TRUE(source.released.empty());
}

// --- both threads for real --------------------------------------------------------------

// Frames carry a running 32-bit counter, so any lost, doubled or torn copy shows.
class CountingSource : public PacketSource {
 public:
  explicit CountingSource(uint32_t packets) : left_(packets) {}
  HResult GetNextPacketSize(uint32_t& frames) override {
    frames = left_ > 0 ? 480 : 0;
    return hr::kOk;
  }
  HResult GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override {
    for (auto& v : frames_) v = next_++;
    data = reinterpret_cast<const uint8_t*>(frames_);
    frames = 480;
    flags = 0;
    --left_;
    return hr::kOk;
  }
  HResult ReleaseBuffer(uint32_t) override { return hr::kOk; }
  void Stop() override {}

 private:
  uint32_t frames_[480];
  uint32_t next_ = 0;
  std::atomic<uint32_t> left_;
};

TEST(CaptureEngineThreads, StreamStaysContiguousAndStopEndsTheWait) {
  CaptureEngine engine;
  engine.BeginStart();
  engine.MarkStarted(kFrameBytes);
  FakeClock clock;
  // At the stream's start, so the first sample carries no silent lead whatever it holds: the
  // stream is compared frame by frame.
  clock.streamTime = 0;
  int64_t nextSampleStart = 0;

  // The first FillBuffer drops what came before it; start producing once it waits.
  FakeSample first;
  std::thread filler([&] { engine.FillBuffer(&first, clock, nextSampleStart, kBytesPerSec); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CountingSource source(400);
  std::thread capture([&] { engine.CaptureThreadProc(source); });
  filler.join();
  ASSERT_GT(first.length, 0);
  ASSERT_EQ(first.length % kFrameBytes, 0);

  uint32_t expected;
  std::memcpy(&expected, first.data.data(), 4);
  int64_t end = first.end;
  int32_t total = first.length;
  std::vector<uint8_t> stream(first.data.begin(), first.data.begin() + first.length);
  while (total < 400 * 1920 - static_cast<int32_t>(expected) * kFrameBytes) {
    FakeSample s;
    ASSERT_EQ(engine.FillBuffer(&s, clock, nextSampleStart, kBytesPerSec), hr::kOk);
    ASSERT_FALSE(s.discontinuity);
    ASSERT_EQ(s.start, end);
    end = s.end;
    total += s.length;
    stream.insert(stream.end(), s.data.begin(), s.data.begin() + s.length);
  }
  for (size_t i = 0; i < stream.size() / 4; ++i) {
    uint32_t v;
    std::memcpy(&v, stream.data() + i * 4, 4);
    ASSERT_EQ(v, expected + i) << "frame " << i;
  }

  // Nothing more arrives: a stop releases the waiting FillBuffer with an empty sample.
  FakeSample last;
  std::thread waiter([&] { engine.FillBuffer(&last, clock, nextSampleStart, kBytesPerSec); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  engine.RequestStop();
  waiter.join();
  capture.join();
  EXPECT_EQ(last.length, 0);
}

// A stop while no device is there ends the thread at once; the stream is not stopped
// through the error exit, the capture's own stop releases it.
TEST(CaptureEngineThreads, StopWhileWaitingForADeviceEndsPromptly) {
  CaptureEngine engine;
  engine.BeginStart();
  engine.MarkStarted(kFrameBytes);
  FakeSource source;
  source.script = {kChange};
  source.reopenResults = {kNotFound};
  std::thread capture([&] { EXPECT_EQ(engine.CaptureThreadProc(source), hr::kOk); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto asked = std::chrono::steady_clock::now();
  engine.RequestStop();
  capture.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
  EXPECT_EQ(source.reopens, 1);
  EXPECT_EQ(source.stops, 0);
}

// A packet that reports a gap while FillBuffer is between taking the bytes and stamping
// them must mark the sample that holds the packet, not the one before it.
TEST(CaptureEngineThreads, AGapFlagStaysWithTheBytesThatFollowIt) {
  CaptureEngine engine([] { std::this_thread::yield(); });
  engine.BeginStart();
  engine.MarkStarted(kFrameBytes);
  FakeClock clock;
  clock.stopPending = true;  // seen only once capture has ended
  int64_t nextSampleStart = 0;
  constexpr uint32_t kPackets = 200000;
  constexpr uint32_t kFlagEvery = 61;

  std::thread capture([&] {
    for (uint32_t i = 1; i <= kPackets; ++i) {
      engine.StorePacket(reinterpret_cast<const uint8_t*>(&i), 1, i % kFlagEvery == 0 ? kBufferFlagDiscontinuity : 0);
      std::this_thread::yield();
    }
    engine.RequestStop();
  });

  FakeSample s;
  int samples = 0, flaggedSeen = 0;
  std::vector<std::string> faults;
  for (;;) {
    s.length = -1;
    s.discontinuity = false;
    if (engine.FillBuffer(&s, clock, nextSampleStart, kBytesPerSec) != hr::kOk || s.length <= 0) break;
    bool holdsFlagged = false;
    for (int32_t at = 0; at < s.length; at += 4) {
      uint32_t v;
      std::memcpy(&v, s.data.data() + at, 4);
      if (v % kFlagEvery == 0) holdsFlagged = true;
    }
    if (holdsFlagged) ++flaggedSeen;
    if (samples > 0 && holdsFlagged != s.discontinuity && faults.size() < 5) {
      faults.push_back("sample " + std::to_string(samples) + (holdsFlagged ? " holds a gap unmarked" : " marked without a gap"));
    }
    ++samples;
  }
  capture.join();
  EXPECT_GT(flaggedSeen, 100);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << (faults.empty() ? "" : faults[0]);
}

}  // namespace
}  // namespace krv::audio
