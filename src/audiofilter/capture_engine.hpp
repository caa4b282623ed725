#pragma once
// The capture engine behind the output pin: one buffer that a capture thread fills from the
// audio engine's packets and the streaming thread empties into media samples, with the
// flags and time stamps that go with them. Platform services come in through the small
// interfaces below, so the whole flow runs natively against fakes.
//
// Locks: StateLock before BufferLock. Only the capture thread holds both; FillBuffer takes
// BufferLock alone while it waits and copies, and StateLock alone while it stamps.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audiofilter/audio_types.hpp"
#include "audiofilter/drift.hpp"

namespace krv::audio {

constexpr uint32_t kBufferFlagDiscontinuity = 1;  // AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY
constexpr uint32_t kBufferFlagSilent = 2;         // AUDCLNT_BUFFERFLAGS_SILENT
constexpr uint32_t kBufferFlagTimestampError = 4; // AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR
constexpr int32_t kCaptureBufferBytes = 1048576;
// The longest wait for a stream's first bytes that is filled with silence (see LeadWithSilence).
constexpr int64_t kMaxSilentLead = 2 * kUnitsPerSecond;
// Pauses between attempts to reopen while no device can be opened (about a second).
constexpr int kReopenRetryPauses = 1000;
// The capture thread's pause between packet polls. The audio engine delivers a packet every
// 10 ms into a one-second buffer, so nothing is lost; polling every millisecond cost the
// encoder's process several per cent of a core (and Windows rounds such a pause up to its
// timer tick anyway).
constexpr int kPacketPollMs = 10;
// AUDCLNT_E_DEVICE_INVALIDATED: the endpoint under the stream was removed or disabled.
constexpr HResult kDeviceInvalidated = static_cast<HResult>(0x88890004);

// The audio engine's capture stream (IAudioCaptureClient and its client's Stop).
class PacketSource {
 public:
  virtual ~PacketSource() = default;
  virtual HResult GetNextPacketSize(uint32_t& frames) = 0;
  virtual HResult GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) = 0;
  virtual HResult ReleaseBuffer(uint32_t frames) = 0;
  // Called once when a packet call failed: the stream delivers nothing more.
  virtual void Stop() = 0;

  // True once after the endpoint being captured stopped being the one to capture (the
  // default changed, or the endpoint was removed or disabled). Must not block.
  virtual bool EndpointChanged() { return false; }
  // Drops the stream and opens one in the same format on the endpoint to capture now.
  virtual HResult Reopen() { return hr::kNotImpl; }
};

// What FillBuffer asks of the filter and of its streaming thread.
class StreamClock {
 public:
  virtual ~StreamClock() = default;
  virtual bool IsRunning() = 0;
  // A stop command waits for the streaming thread (checked without waiting).
  virtual bool StopCommandPending() = 0;
  // Reference clock time minus the run start time; 0 without a clock.
  virtual int64_t StreamTime() = 0;
};

class MicMixer;

// The parts of IMediaSample that FillBuffer uses.
class MediaSample {
 public:
  virtual ~MediaSample() = default;
  virtual HResult GetPointer(uint8_t*& data) = 0;
  virtual int32_t GetSize() = 0;
  virtual HResult SetActualDataLength(int32_t length) = 0;
  virtual HResult SetTime(int64_t start, int64_t end) = 0;
  virtual HResult SetPreroll(bool preroll) = 0;
  // The sample carries no media type change.
  virtual HResult ClearMediaType() = 0;
  virtual HResult SetDiscontinuity(bool discontinuity) = 0;
  virtual HResult SetSyncPoint(bool syncPoint) = 0;
};

class CaptureEngine {
 public:
  using SleepFn = std::function<void()>;
  using LogFn = std::function<void(const std::string&)>;

  // `sleep` replaces the pauses of the waiting loops: the 1 ms pause, the packet poll's pause
  // and the streaming thread's wait for bytes (tests script events into it).
  explicit CaptureEngine(SleepFn sleep = {});
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // Where the capture thread reports that it followed the endpoint (one line each).
  void SetLog(LogFn log) { log_ = std::move(log); }

  // SampleBufferSize: the sample size asked of the allocator and the limit of waiting bytes
  // (rounded down to whole audio frames once capture has started).
  int32_t SampleBufferSize() const { return sampleBufferSize_.load(); }
  void SetSampleBufferSize(int32_t bytes) { sampleBufferSize_.store(bytes); }
  // The sample size the allocator granted at the last connection. A SampleBufferSize raised
  // afterwards cannot be delivered, so the capture limit stays at the granted size until
  // the allocator is decided again.
  void SetAllocatedSampleBytes(int32_t bytes) { allocatedSampleBytes_.store(bytes); }
  int32_t CaptureLimit() const;

  // CaptureRunning: capture resources may be held (set before a start, even a failing one).
  bool CaptureRunning() const { return captureRunning_.load(); }
  void SetCaptureRunning(bool running) { captureRunning_.store(running); }

  // Start bookkeeping: StopRequested cleared at the beginning of a start; the frame size
  // and the pending flags once the stream runs.
  void BeginStart() { stopRequested_.store(false); }
  void MarkStarted(int32_t frameSize);
  void RequestStop();
  bool StopRequested() const { return stopRequested_.load(); }
  // After the capture thread ended and the audio objects are gone.
  void FinishStop();

  // CaptureThreadProc: polls packets until StopRequested; 0 on a requested stop, the
  // failing HRESULT (after PacketSource::Stop) when a packet call fails. When the endpoint
  // changes or is invalidated it reopens the source on the current one (waiting for the
  // next change while none can be opened); the first packet after that is a discontinuity.
  HResult CaptureThreadProc(PacketSource& source);
  // One packet's flag handling and copy into CaptureBuffer.
  void StorePacket(const uint8_t* data, uint32_t frames, uint32_t flags);

  // BufferedBytes = 0 and the next sample is a discontinuity.
  void ResetCaptureBuffer();
  // Waits for captured bytes and moves up to `capacity` of them to `dest`; E_FAIL once
  // StopRequested is set.
  HResult TakeCapturedData(uint8_t* dest, int32_t capacity, int32_t& length);
  // Fills and stamps one sample. `nextSampleStart` is the pin's NextSampleStart. A stop
  // while it waits for bytes gives one empty sample; once capture has ended it waits for
  // the stop command and ends the stream (S_FALSE).
  HResult FillBuffer(MediaSample* sample, StreamClock& clock, int64_t& nextSampleStart, uint32_t avgBytesPerSec);

  // The microphone mixed into every sample from the next one on (null: none). Kept until it
  // is replaced, so a FillBuffer still running while capture stops never loses it.
  void SetMixer(std::shared_ptr<MicMixer> mixer);
  // The device's rate difference to the stream clock learned so far (for tests and logs).
  double DriftRate() const { return driftServo_.Rate(); }
  double DriftCorrection() const { return driftServo_.Correction(); }

  int32_t BufferedBytes();
  bool FirstSamplePending() const { return firstSamplePending_.load(); }
  bool DiscontinuityPending() const { return discontinuityPending_.load(); }
  const uint8_t* CaptureBuffer() const { return captureBuffer_.get(); }

 private:
  void Sleep();
  void PollPause();
  void Log(const std::string& line);
  // Reopens the source until that works, waiting for the next change (or a slow retry)
  // between attempts; false when a stop came first.
  bool FollowEndpoint(PacketSource& source, bool invalidated, bool waitFirst);
  // Bytes rounded down to whole audio frames.
  int32_t WholeFrames(int32_t bytes) const;
  // Under BufferLock: moves the waiting bytes (whole frames, at most `capacity`) to `dest`.
  int32_t CopyOut(uint8_t* dest, int32_t capacity);
  // A shared stream takes a while to deliver its first packet (half a second and more on a
  // loaded machine). Sound that starts after the picture leaves a gap before it, which the
  // join of a paused recording's parts closes up and a player that plays sound back to back
  // runs ahead by; so the first sample starts where the stream does, the wait filled with
  // silence when it fits. Returns the new length.
  int32_t LeadWithSilence(uint8_t* data, int32_t length, int32_t capacity, int64_t streamTime, uint32_t avgBytesPerSec);
  // Waits (BufferLock alone) until bytes are waiting; false once StopRequested is set.
  bool WaitForBytes();

  // Streaming thread, under StateLock: the desktop stream kept on the stream clock.
  int32_t CorrectDrift(uint8_t* data, int32_t length, int32_t capacity);
  // True when the stamps fell behind the clock by sound lost without a flag.
  bool ObserveDrift(int64_t end, int64_t streamTime, bool restart);

  SleepFn sleep_;
  LogFn log_;
  std::unique_ptr<uint8_t[]> captureBuffer_;
  int32_t bufferedBytes_ = 0;  // guarded by bufferLock_
  std::atomic<int32_t> frameSize_{0};
  std::atomic<int32_t> sampleBufferSize_{kCaptureBufferBytes};
  std::atomic<int32_t> allocatedSampleBytes_{kCaptureBufferBytes};
  std::atomic<bool> stopRequested_{true};
  std::atomic<bool> captureRunning_{false};
  std::atomic<bool> firstSamplePending_{false};
  std::atomic<bool> discontinuityPending_{false};
  // Gentle and slow: a device's crystal drifts by well under a millisecond a second, while a
  // loaded machine delivers tens of milliseconds late for seconds at a time; chasing that
  // would make the pitch wobble. It holds the stamps within about 20 ms of the
  // clock (a window of 5 s, errors within 10 ms left alone).
  static constexpr RateServo::Tuning kDesktopServo{0.2, 0.01, 0.010, 5.0};
  RateServo driftServo_{kDesktopServo};  // under stateLock_
  FrameBudget driftBudget_;      // under stateLock_
  std::shared_ptr<MicMixer> mixer_;  // under stateLock_
  std::mutex stateLock_;
  std::mutex bufferLock_;
  std::condition_variable bytesStored_;  // with bufferLock_: StorePacket, RequestStop
};

}  // namespace krv::audio
