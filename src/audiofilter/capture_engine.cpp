#include "audiofilter/capture_engine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audiofilter/mic_mix.hpp"

namespace krv::audio {

CaptureEngine::CaptureEngine(SleepFn sleep)
    : sleep_(std::move(sleep)), captureBuffer_(new uint8_t[kCaptureBufferBytes]()) {}

void CaptureEngine::Sleep() {
  if (sleep_) {
    sleep_();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void CaptureEngine::PollPause() {
  if (sleep_) {
    sleep_();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPacketPollMs));
  }
}

void CaptureEngine::RequestStop() {
  stopRequested_.store(true);
  // Taken so that a waiting streaming thread cannot miss the notification between its check
  // of the flag and its wait.
  std::lock_guard lock(bufferLock_);
  bytesStored_.notify_all();
}

int32_t CaptureEngine::CaptureLimit() const {
  return WholeFrames(std::min({sampleBufferSize_.load(), allocatedSampleBytes_.load(), kCaptureBufferBytes}));
}

int32_t CaptureEngine::WholeFrames(int32_t bytes) const {
  // A sample that ends inside a frame shifts every channel of the next one.
  const int32_t frame = frameSize_.load();
  return frame > 1 ? bytes - bytes % frame : bytes;
}

void CaptureEngine::MarkStarted(int32_t frameSize) {
  frameSize_.store(frameSize);
  discontinuityPending_.store(true);
  firstSamplePending_.store(true);
}

void CaptureEngine::FinishStop() {
  std::lock_guard lock(bufferLock_);
  bufferedBytes_ = 0;
}

int32_t CaptureEngine::BufferedBytes() {
  std::lock_guard lock(bufferLock_);
  return bufferedBytes_;
}

void CaptureEngine::Log(const std::string& line) {
  if (log_) log_(line);
}

HResult CaptureEngine::CaptureThreadProc(PacketSource& source) {
  bool reopened = false;  // the next packet comes from a new stream: a gap before it
  while (!stopRequested_.load()) {
    HResult h = hr::kOk;
    bool follow = source.EndpointChanged();
    uint32_t frames = 0;
    if (!follow) {
      h = source.GetNextPacketSize(frames);
      while (hr::Succeeded(h) && frames == 0) {
        PollPause();
        if (stopRequested_.load()) return hr::kOk;
        if ((follow = source.EndpointChanged())) break;
        h = source.GetNextPacketSize(frames);
      }
    }
    if (!follow && hr::Succeeded(h)) {
      const uint8_t* data = nullptr;
      uint32_t flags = 0;
      h = source.GetBuffer(data, frames, flags);
      if (hr::Succeeded(h)) {
        StorePacket(data, frames, reopened ? flags | kBufferFlagDiscontinuity : flags);
        reopened = false;
        h = source.ReleaseBuffer(frames);
      }
    }
    const bool invalidated = h == kDeviceInvalidated;
    if (hr::Failed(h) && !invalidated) {
      source.Stop();
      return h;
    }
    if (follow || invalidated) {
      // A stream that dies before its first packet is not reopened at once: that would spin
      // for as long as the device is going away.
      if (!FollowEndpoint(source, invalidated, invalidated && reopened)) return hr::kOk;
      reopened = true;
      continue;
    }
    if (stopRequested_.load()) return hr::kOk;
  }
  return hr::kOk;
}

bool CaptureEngine::FollowEndpoint(PacketSource& source, bool invalidated, bool waitFirst) {
  bool reported = false;
  for (;;) {
    if (waitFirst) {
      // The next change brings a device; a slow retry covers a notification that never comes.
      for (int pauses = 0; !source.EndpointChanged() && pauses < kReopenRetryPauses; ++pauses) {
        if (stopRequested_.load()) return false;
        Sleep();
      }
    }
    if (stopRequested_.load()) return false;
    const HResult h = source.Reopen();
    if (hr::Succeeded(h)) {
      Log(invalidated ? "krvaudiorecorder: the playback device went away, capture follows the default device\n"
                      : "krvaudiorecorder: default playback device changed, capture follows it\n");
      return true;
    }
    if (!reported) {
      char line[128];
      std::snprintf(line, sizeof line,
                    "krvaudiorecorder: no playback device can be captured (hr = 0x%08x), waiting for one\n",
                    static_cast<unsigned>(h));
      Log(line);
      reported = true;
    }
    waitFirst = true;
  }
}

void CaptureEngine::StorePacket(const uint8_t* data, uint32_t frames, uint32_t flags) {
  std::lock_guard state(stateLock_);
  // A silent packet is no gap; every other flag reports one.
  if (flags != 0 && flags != kBufferFlagSilent) discontinuityPending_.store(true);
  const int64_t packetBytes = static_cast<int64_t>(frames) * frameSize_.load();

  std::lock_guard buffer(bufferLock_);
  const int32_t limit = CaptureLimit();
  if (bufferedBytes_ > limit) {
    bufferedBytes_ = 0;
    discontinuityPending_.store(true);
  }
  // A full buffer drops the rest of the packet; the next sample takes what is there.
  const auto count = static_cast<int32_t>(std::min<int64_t>(packetBytes, limit - bufferedBytes_));
  if (count <= 0) return;
  uint8_t* dest = captureBuffer_.get() + bufferedBytes_;
  // The audio engine asks that the values of a silent packet be ignored: it keeps its
  // place in the stream as true silence.
  if ((flags & kBufferFlagSilent) || !data) {
    std::memset(dest, 0, static_cast<size_t>(count));
  } else {
    std::memcpy(dest, data, static_cast<size_t>(count));
  }
  bufferedBytes_ += count;
  bytesStored_.notify_one();
}

void CaptureEngine::ResetCaptureBuffer() {
  std::lock_guard lock(bufferLock_);
  bufferedBytes_ = 0;
  discontinuityPending_.store(true);
}

HResult CaptureEngine::TakeCapturedData(uint8_t* dest, int32_t capacity, int32_t& length) {
  length = 0;
  while (!stopRequested_.load()) {
    {
      std::lock_guard lock(bufferLock_);
      if (bufferedBytes_ > 0) {
        length = CopyOut(dest, capacity);
        return hr::kOk;
      }
    }
    Sleep();
  }
  return hr::kFail;
}

int32_t CaptureEngine::CopyOut(uint8_t* dest, int32_t capacity) {
  const int32_t n = std::max(0, WholeFrames(std::min({bufferedBytes_, sampleBufferSize_.load(), capacity})));
  if (n > 0 && dest) std::memcpy(dest, captureBuffer_.get(), static_cast<size_t>(n));
  bufferedBytes_ = 0;
  return dest ? n : 0;
}

bool CaptureEngine::WaitForBytes() {
  std::unique_lock lock(bufferLock_);
  while (!stopRequested_.load()) {
    if (bufferedBytes_ > 0) return true;
    if (sleep_) {
      lock.unlock();
      sleep_();
      lock.lock();
    } else {
      // Woken by the capture thread's next packet; the timeout only bounds a missed wake-up.
      bytesStored_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  return false;
}

HResult CaptureEngine::FillBuffer(MediaSample* sample, StreamClock& clock, int64_t& nextSampleStart,
                                  uint32_t avgBytesPerSec) {
  if (!sample) return hr::kPointer;
  uint8_t* data = nullptr;
  HResult h = sample->GetPointer(data);
  if (hr::Failed(h)) return h;

  // Capture has already ended and the filter's stop command is on its way: end the stream
  // rather than hand out one empty sample after another until it arrives.
  if (stopRequested_.load()) {
    while (!clock.StopCommandPending()) Sleep();
    return hr::kFalse;
  }

  // A live source delivers nothing while paused: what arrives meanwhile is dropped.
  while (!clock.IsRunning()) {
    {
      std::lock_guard lock(bufferLock_);
      bufferedBytes_ = 0;
      discontinuityPending_.store(true);
    }
    Sleep();
    if (clock.StopCommandPending()) return hr::kFalse;
  }

  if (firstSamplePending_.load()) ResetCaptureBuffer();

  // Wait with BufferLock alone; then copy and stamp as one step under StateLock, so a flag
  // that a packet raises meanwhile stays with the bytes it came with.
  std::unique_lock state(stateLock_, std::defer_lock);
  int32_t length = 0;
  for (;;) {
    if (!WaitForBytes()) {
      sample->SetActualDataLength(0);
      return hr::kOk;
    }
    state.lock();
    std::lock_guard buffer(bufferLock_);
    // A reset between the wait and the lock took the bytes away: wait again.
    if (bufferedBytes_ > 0) {
      length = CopyOut(data, sample->GetSize());
      break;
    }
    state.unlock();
  }

  const int64_t now = clock.StreamTime();
  length = CorrectDrift(data, length, sample->GetSize());
  if (mixer_ && length > 0) {
    mixer_->MixInto(reinterpret_cast<int16_t*>(data), length / frameSize_.load(),
                    static_cast<double>(now) / kUnitsPerSecond);
  }
  const bool first = firstSamplePending_.load();
  const bool gap = discontinuityPending_.load();
  if (first) length = LeadWithSilence(data, length, sample->GetSize(), now, avgBytesPerSec);
  sample->SetActualDataLength(length);
  const int64_t duration = avgBytesPerSec ? static_cast<int64_t>(length) * kUnitsPerSecond / avgBytesPerSec : 0;
  int64_t start = nextSampleStart;
  if (first || gap) {
    const int64_t endsNow = now - duration;
    // The first sample ends now; after a gap time moves forward but never back.
    start = first ? endsNow : std::max(nextSampleStart, endsNow);
  }
  const int64_t end = start + duration;
  nextSampleStart = end;
  const bool lost = ObserveDrift(end, now, first || gap);
  sample->SetTime(start, end);
  sample->SetPreroll(false);
  sample->ClearMediaType();
  sample->SetDiscontinuity(first || gap);
  h = sample->SetSyncPoint(true);
  if (hr::Failed(h)) return h;
  // Sound lost without a flag (the stamps fell behind the clock for a whole window): the next
  // sample is stamped from the clock again, or everything after the loss would play early.
  discontinuityPending_.store(lost);
  firstSamplePending_.store(false);
  if (lost) Log("krvaudiorecorder: sound was lost, the next sample is stamped from the clock\n");
  return hr::kOk;
}

int32_t CaptureEngine::LeadWithSilence(uint8_t* data, int32_t length, int32_t capacity, int64_t streamTime,
                                       uint32_t avgBytesPerSec) {
  const int32_t frame = frameSize_.load();
  if (frame <= 0 || avgBytesPerSec == 0 || length <= 0) return length;
  const int64_t captured = static_cast<int64_t>(length) * kUnitsPerSecond / avgBytesPerSec;
  const int64_t late = streamTime - captured;
  if (late <= 0 || late > kMaxSilentLead) return length;
  // Whole frames, rounded down, so the sound never starts before the stream does.
  const int64_t leadBytes = late * avgBytesPerSec / kUnitsPerSecond / frame * frame;
  if (leadBytes <= 0 || leadBytes > capacity - length) return length;
  std::memmove(data + leadBytes, data, static_cast<size_t>(length));
  std::memset(data, 0, static_cast<size_t>(leadBytes));
  return length + static_cast<int32_t>(leadBytes);
}

void CaptureEngine::SetMixer(std::shared_ptr<MicMixer> mixer) {
  std::lock_guard state(stateLock_);
  mixer_ = std::move(mixer);
}

int32_t CaptureEngine::CorrectDrift(uint8_t* data, int32_t length, int32_t capacity) {
  const int32_t frame = frameSize_.load();
  // The pin delivers 16-bit PCM; anything else is left alone.
  if (frame < 2 || frame % 2 != 0 || length <= 0) return length;
  const int frames = length / frame;
  const int extra = driftBudget_.Plan(frames, -driftServo_.Correction());
  if (extra == 0) return length;
  const int channels = frame / 2;
  const int adjusted = AdjustFrames(reinterpret_cast<int16_t*>(data), frames, channels, extra, capacity / frame);
  if (adjusted == frames) {
    driftBudget_.GiveBack(extra);
    return length;
  }
  return adjusted * frame;
}

bool CaptureEngine::ObserveDrift(int64_t end, int64_t streamTime, bool restart) {
  if (restart) driftServo_.Restart();
  // Positive: the sound stamped so far runs ahead of the stream clock.
  driftServo_.Observe(static_cast<double>(streamTime) / kUnitsPerSecond,
                      static_cast<double>(end - streamTime) / kUnitsPerSecond);
  // The streaming thread takes every byte waiting, so a late one is never behind: only sound
  // that never reached the buffer leaves the stamps behind for a whole window.
  return driftServo_.TakeLoss();
}

}  // namespace krv::audio
