/*
 * Plays PCM from a decoder child through waveOut. Open sets up the device and a ring of buffers;
 * Start launches the child and a thread running Feed, which reads samples, applies the gain and
 * queues them. The device stays paused until Resume, so Ready can be polled first. Feed owns the
 * buffers while it runs; Stop joins it before touching them, and Finished looks at them after
 * decoderEnded_ is set.
 */
#include "player/audio_output_win.hpp"

#include <ks.h>
#include <ksmedia.h>

#include <algorithm>
#include <cmath>

namespace krv::player {
namespace {
// Eight buffers of 50 ms queue up to 400 ms of sound. A gain change is heard only after what is
// already queued.
constexpr int kBuffers = 8;
constexpr int kBufferMs = 50;
}  // namespace

AudioOutput::~AudioOutput() {
  Stop();
  // Stop has reset the device by now; waveOutClose fails while buffers are still queued.
  if (wave_) waveOutClose(wave_);
}

bool AudioOutput::Open(int rate, int channels, std::string* error) {
  rate_ = rate;
  channels_ = std::clamp(channels, 1, 2);
  // An auto-reset event that the device signals when a buffer is done; Feed waits on it.
  done_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Plain PCM descriptions are refused by some drivers (Wine's mapper among them) where the
  // extensible form of the same format opens.
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = static_cast<WORD>(channels_);
  f.Format.nSamplesPerSec = static_cast<DWORD>(rate_);
  f.Format.wBitsPerSample = 16;
  f.Format.nBlockAlign = static_cast<WORD>(channels_ * 2);
  f.Format.nAvgBytesPerSec = f.Format.nSamplesPerSec * f.Format.nBlockAlign;
  f.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  f.Samples.wValidBitsPerSample = 16;
  f.dwChannelMask = channels_ == 1 ? SPEAKER_FRONT_CENTER : (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT);
  f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  const MMRESULT r = waveOutOpen(&wave_, WAVE_MAPPER, &f.Format, reinterpret_cast<DWORD_PTR>(done_.get()), 0,
                                 CALLBACK_EVENT);
  if (r != MMSYSERR_NOERROR) {
    wave_ = nullptr;
    if (error) *error = "waveOutOpen failed (" + std::to_string(r) + ")";
    return false;
  }
  buffers_.resize(kBuffers);
  // At 48000 Hz stereo this is 48000 * 50 / 1000 = 2400 frames of 4 bytes, 9600 in all. Dividing
  // before multiplying by the frame size keeps whole frames at other rates too.
  for (auto& b : buffers_) b.data.resize(static_cast<size_t>(rate_) * kBufferMs / 1000 * channels_ * 2);
  return true;
}

bool AudioOutput::Start(const std::wstring& commandLine, double start, double speed) {
  Stop();
  if (!wave_) return false;
  start_ = start;
  speed_ = speed;
  // Pausing before Feed queues anything keeps the sound from starting before Resume.
  waveOutPause(wave_);
  stop_ = false;
  decoderEnded_ = false;
  queued_ = 0;
  if (!child_.Start(commandLine, false, 256 * 1024)) {
    decoderEnded_ = true;
    return false;
  }
  running_ = true;
  if (!thread_.Start([this] { Feed(); })) {
    child_.Kill();
    running_ = false;
    decoderEnded_ = true;
    return false;
  }
  return true;
}

void AudioOutput::Feed() {
  size_t next = 0;
  while (!stop_) {
    Buffer& b = buffers_[next];
    // Wait for this buffer to come back from the device.
    while (b.prepared && !(b.hdr.dwFlags & WHDR_DONE) && !stop_) WaitForSingleObject(done_.get(), 50);
    if (stop_) break;
    if (b.prepared) {
      waveOutUnprepareHeader(wave_, &b.hdr, sizeof b.hdr);
      b.prepared = false;
      --queued_;
    }
    size_t got = 0;
    ChildProcess::ReadFull(child_.Output(), b.data.data(), b.data.size(), &got);
    // Drops an incomplete frame at the end of the stream: with 4-byte frames, 4802 bytes become
    // 4800.
    got -= got % (static_cast<size_t>(channels_) * 2);
    if (got == 0) break;
    const int gain = gainQ8_;
    // 256 is full volume and needs no work. At 128 a sample of 1000 becomes 128000 >> 8 = 500; as
    // the gain stays within 0 to 256, the result fits 16 bits.
    if (gain != 256) {
      auto* s = reinterpret_cast<int16_t*>(b.data.data());
      for (size_t i = 0; i < got / 2; ++i) s[i] = static_cast<int16_t>((s[i] * gain) >> 8);
    }
    b.hdr = WAVEHDR{};
    b.hdr.lpData = b.data.data();
    b.hdr.dwBufferLength = static_cast<DWORD>(got);
    if (waveOutPrepareHeader(wave_, &b.hdr, sizeof b.hdr) != MMSYSERR_NOERROR) break;
    b.prepared = true;
    ++queued_;
    waveOutWrite(wave_, &b.hdr, sizeof b.hdr);
    next = (next + 1) % buffers_.size();
  }
  decoderEnded_ = true;
}

void AudioOutput::Stop() {
  stop_ = true;
  // The child is told to end before the join, because Feed may be waiting for its output.
  child_.Terminate();
  thread_.Join();
  child_.Kill();
  if (wave_) {
    // The reset hands back all queued buffers, which must happen before they can be unprepared,
    // and sets the device position to zero for the next Start.
    waveOutReset(wave_);
    for (auto& b : buffers_)
      if (b.prepared) {
        waveOutUnprepareHeader(wave_, &b.hdr, sizeof b.hdr);
        b.prepared = false;
      }
  }
  queued_ = 0;
  running_ = false;
}

void AudioOutput::Pause() {
  if (wave_) waveOutPause(wave_);
}

void AudioOutput::Resume() {
  if (wave_) waveOutRestart(wave_);
}

// Two buffers are 100 ms of sound.
bool AudioOutput::Ready() { return !running_ || decoderEnded_ || queued_ >= 2; }

bool AudioOutput::Finished() {
  if (!running_) return true;
  // This check comes first because Feed may still change the buffers until the flag is set.
  if (!decoderEnded_) return false;
  for (auto& b : buffers_)
    if (b.prepared && !(b.hdr.dwFlags & WHDR_DONE)) return false;
  return true;
}

double AudioOutput::Position() {
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  if (!wave_ || waveOutGetPosition(wave_, &t, sizeof t) != MMSYSERR_NOERROR) return start_;
  // The driver may answer in another unit than asked. For stereo, 96000 bytes are 24000 samples;
  // at 48000 Hz that is 0.5 s, so with start 10 and speed 2 the position is 11.
  double samples = t.wType == TIME_SAMPLES ? t.u.sample
                   : t.wType == TIME_BYTES ? double(t.u.cb) / (channels_ * 2)
                                           : 0;
  return start_ + samples / rate_ * speed_;
}

void AudioOutput::SetGain(double volume, bool mute) {
  // Volume 50 gives 128 and 100 gives 256; values outside 0 to 100 are clamped.
  gainQ8_ = mute ? 0 : static_cast<int>(std::lround(std::clamp(volume, 0.0, 100.0) / 100.0 * 256));
}

}  // namespace krv::player
