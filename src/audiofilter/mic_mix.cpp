#include "audiofilter/mic_mix.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace krv::audio {
namespace {

constexpr size_t kListedNameLimit = 31;

bool SameText(const std::string& a, const std::string& b, size_t length) {
  if (a.size() < length || b.size() < length) return false;
  for (size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int Level(const DwordReader& dword, const char* name) {
  const auto v = dword(name);
  return v ? static_cast<int>(std::min<uint32_t>(*v, kMaxLevelPercent)) : 100;
}

}  // namespace

MicMixConfig ReadMicMixConfig(const DwordReader& dword, const TextReader& text) {
  MicMixConfig c;
  const auto mix = dword(kMicMixValue);
  const auto device = text(kMicDeviceValue);
  if (!mix || *mix != 1 || !device || device->empty()) return c;
  c.armed = true;
  c.device = *device;
  c.desktopLevel = Level(dword, kDesktopLevelValue);
  c.micLevel = Level(dword, kMicLevelValue);
  return c;
}

int FindMicEndpoint(const std::vector<std::string>& names, const std::string& listed) {
  if (listed.empty()) return -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == listed.size() && SameText(names[i], listed, listed.size())) return static_cast<int>(i);
  if (listed.size() < kListedNameLimit) return -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], listed, listed.size())) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------

MicMixer::MicMixer(int channels, int rate, int desktopLevel, int micLevel)
    : channels_(std::max(channels, 1)),
      rate_(std::max(rate, 1)),
      desktopLevel_(std::clamp(desktopLevel, 0, kMaxLevelPercent)),
      micLevel_(std::clamp(micLevel, 0, kMaxLevelPercent)),
      jitterFrames_(static_cast<int>(rate_ * kJitterSeconds)),
      margin_(jitterFrames_),
      maxMargin_(static_cast<int>(rate_ * kMaxJitterSeconds)),
      maxFrames_(static_cast<int>(rate_ * kMaxFillSeconds)),
      capacity_(static_cast<int>(rate_ * kHoldSeconds) + rate_ / 10) {
  ring_.assign(static_cast<size_t>(capacity_) * channels_, 0);
  // One desktop block is mixed in pieces of at most this many frames; the slack takes the
  // frames a drift correction adds.
  block_.assign(static_cast<size_t>(rate_ / 10 + 16) * channels_, 0);
}

int MicMixer::Fill() {
  std::lock_guard lock(lock_);
  return fill_;
}

void MicMixer::Push(const int16_t* data, int frames) {
  if (frames <= 0) return;
  std::lock_guard lock(lock_);
  if (frames > capacity_) {
    if (data) data += static_cast<size_t>(frames - capacity_) * channels_;
    frames = capacity_;
  }
  // A full buffer loses its oldest sound: the newest is what belongs with the desktop now.
  const int over = fill_ + frames - capacity_;
  if (over > 0) {
    head_ = (head_ + over) % capacity_;
    fill_ -= over;
  }
  int at = (head_ + fill_) % capacity_;
  for (int left = frames; left > 0;) {
    const int run = std::min(left, capacity_ - at);
    int16_t* dest = ring_.data() + static_cast<size_t>(at) * channels_;
    const size_t bytes = sizeof(int16_t) * static_cast<size_t>(run) * channels_;
    if (data) {
      std::memcpy(dest, data, bytes);
      data += static_cast<size_t>(run) * channels_;
    } else {
      std::memset(dest, 0, bytes);
    }
    left -= run;
    at = (at + run) % capacity_;
  }
  fill_ += frames;
}

void MicMixer::DeviceLost() {
  std::lock_guard lock(lock_);
  fill_ = 0;
  priming_ = true;
}

void MicMixer::Skip(int frames) {
  if (frames <= 0) return;
  head_ = (head_ + frames) % capacity_;
  fill_ -= frames;
}

int MicMixer::Take(int16_t* dest, int frames) {
  const int n = std::min(frames, fill_);
  for (int left = n; left > 0;) {
    const int run = std::min(left, capacity_ - head_);
    std::memcpy(dest, ring_.data() + static_cast<size_t>(head_) * channels_,
                sizeof(int16_t) * static_cast<size_t>(run) * channels_);
    dest += static_cast<size_t>(run) * channels_;
    left -= run;
    head_ = (head_ + run) % capacity_;
  }
  fill_ -= n;
  return n;
}

void MicMixer::MixInto(int16_t* out, int frames, double now) {
  const int blockFrames = static_cast<int>(block_.size()) / channels_;
  const int pieceLimit = blockFrames - 16;
  std::lock_guard lock(lock_);
  // A desktop block that comes late comes large (its thread was held up while both devices
  // went on capturing): the microphone's sound of the same stretch is waiting for it. So what
  // counts is the fill beyond the block being mixed.
  if (fill_ - frames > maxFrames_) {
    // Far behind all the same: back to the margin beyond this block rather than play old sound.
    Skip(fill_ - frames - margin_);
    servo_.Restart();
  }
  for (int done = 0; done < frames;) {
    const int piece = std::min(frames - done, pieceLimit);
    int16_t* o = out + static_cast<size_t>(done) * channels_;
    const int rest = frames - done;  // this piece and the ones after it
    done += piece;

    if (priming_ && fill_ >= rest + margin_) {
      // What piled up while priming belongs to desktop sound already delivered: the
      // microphone starts its margin behind the newest sound, not further.
      Skip(fill_ - rest - margin_);
      priming_ = false;
      servo_.Restart();
      budget_.Reset();
    }
    const size_t values = static_cast<size_t>(piece) * channels_;
    if (priming_) {
      for (size_t i = 0; i < values; ++i) o[i] = Saturate(int32_t{o[i]} * desktopLevel_ / 100);
      continue;
    }
    // The buffer growing means the microphone runs fast: take more of it and drop frames.
    const int extra = std::clamp(budget_.Plan(piece, servo_.Correction()), -piece / 4, piece / 4);
    const int want = piece + extra;
    const int got = Take(block_.data(), want);
    if (got < want) {
      std::fill(block_.begin() + static_cast<ptrdiff_t>(got) * channels_,
                block_.begin() + static_cast<ptrdiff_t>(want) * channels_, int16_t{0});
      // Run dry: the microphone's sound comes later than the margin allows for (a busy
      // machine delays one device more than the other). A larger margin from now on, so that
      // it is heard throughout rather than in pieces.
      margin_ = std::min(margin_ * 2, maxMargin_);
      priming_ = true;
    }
    const int have = AdjustFrames(block_.data(), want, channels_, -extra, blockFrames);
    if (have < piece) std::fill(block_.begin() + static_cast<ptrdiff_t>(have) * channels_,
                                block_.begin() + static_cast<ptrdiff_t>(piece) * channels_, int16_t{0});
    for (size_t i = 0; i < values; ++i)
      o[i] = Saturate((int32_t{o[i]} * desktopLevel_ + int32_t{block_[i]} * micLevel_) / 100);
    // Measured where the block ends, so a large block does not read as a full buffer.
    if (!priming_ && done == frames) servo_.Observe(now, static_cast<double>(fill_) / rate_);
  }
}

// ---------------------------------------------------------------------------------------

void RunMicCapture(PacketSource& source, MicMixer& mixer, const std::atomic<bool>& stop,
                   const std::function<void()>& wait, const std::function<void(const std::string&)>& log) {
  constexpr int kRetryWaits = 1000 / kMicWaitMs;  // a second
  bool lost = false;
  int idle = 0;
  auto goneAway = [&] {
    mixer.DeviceLost();
    log("krvaudiorecorder: the microphone went away, the desktop sound goes on\n");
    lost = true;
    idle = 0;
  };
  while (!stop.load()) {
    if (lost) {
      wait();
      if ((source.EndpointChanged() || ++idle % kRetryWaits == 0) && !stop.load() && hr::Succeeded(source.Reopen())) {
        log("krvaudiorecorder: the microphone is back in the recording\n");
        lost = false;
        idle = 0;
      }
      continue;
    }
    if (source.EndpointChanged()) {
      goneAway();
      continue;
    }
    uint32_t frames = 0;
    HResult h = source.GetNextPacketSize(frames);
    if (hr::Succeeded(h) && frames == 0) {
      if (++idle < kMicStallWaits) {
        wait();
        continue;
      }
      // A device delivers packets, silent ones too, as long as it is there: one that stopped
      // is opened afresh, and counts as gone when that fails.
      mixer.DeviceLost();
      idle = 0;
      if (hr::Failed(source.Reopen())) goneAway();
      continue;
    }
    if (hr::Succeeded(h)) {
      const uint8_t* data = nullptr;
      uint32_t flags = 0;
      h = source.GetBuffer(data, frames, flags);
      if (hr::Succeeded(h)) {
        const bool silent = (flags & kBufferFlagSilent) || !data;
        mixer.Push(silent ? nullptr : reinterpret_cast<const int16_t*>(data), static_cast<int>(frames));
        h = source.ReleaseBuffer(frames);
        idle = 0;
      }
    }
    if (hr::Failed(h)) goneAway();
  }
}

}  // namespace krv::audio
