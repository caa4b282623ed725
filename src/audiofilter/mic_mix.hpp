#pragma once
// The microphone mixed into the desktop sound. The program arms it through per-user registry
// values for the length of a recording; the filter then captures the chosen microphone beside
// the desktop, keeps it in a small jitter buffer, holds that buffer's fill steady against the
// desktop stream (the two devices run on different clocks) and adds it to each desktop block
// with the levels given. A microphone that delivers nothing only ever adds silence.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audiofilter/capture_engine.hpp"
#include "audiofilter/drift.hpp"

namespace krv::audio {

// Registry values under the program's per-user key; absent when the filter is not armed.
inline constexpr char kMicMixValue[] = "RecMicMix";
inline constexpr char kMicDeviceValue[] = "RecMicMixDevice";
inline constexpr char kDesktopLevelValue[] = "RecDesktopLevel";
inline constexpr char kMicLevelValue[] = "RecMicLevel";
inline constexpr int kMaxLevelPercent = 200;

struct MicMixConfig {
  bool armed = false;
  std::string device;  // the capture device's name as the program lists it
  int desktopLevel = 100;
  int micLevel = 100;
};

using DwordReader = std::function<std::optional<uint32_t>(const char* name)>;
using TextReader = std::function<std::optional<std::string>(const char* name)>;
// Armed only with "RecMicMix" = 1 and a device name; levels above 200 % count as 200 %,
// missing ones as 100 %.
MicMixConfig ReadMicMixConfig(const DwordReader& dword, const TextReader& text);

// The capture endpoint whose friendly name the program listed. The device lists of older
// interfaces cut names to 31 characters, so a listed name of that length also matches the
// start of a longer one. Returns the index in `names`, or -1.
int FindMicEndpoint(const std::vector<std::string>& names, const std::string& listed);

class MicMixer {
 public:
  // Fill the jitter buffer reaches before the microphone is heard, and the most it may hold
  // beyond the desktop block being mixed before the oldest sound is thrown away.
  static constexpr double kJitterSeconds = 0.05;
  static constexpr double kMaxFillSeconds = 0.5;
  // A desktop thread held up by a busy machine delivers late and large; the microphone's sound
  // of that stretch waits in the buffer for it, up to this long.
  static constexpr double kHoldSeconds = 2.0;
  // The most the margin grows to for a microphone that keeps coming late.
  static constexpr double kMaxJitterSeconds = 0.2;
  // The jitter buffer's fill moves with every delivery of either device, by tens of
  // milliseconds while the encoder is busy. The desktop's servo would turn that into rate
  // changes of up to 0.3 %, a pitch that wobbles; the buffer takes 20 ms either way, and only
  // what lies beyond is corrected.
  static constexpr RateServo::Tuning kServoTuning{0.1, 0.005, 0.02};

  // `channels` and `rate`: the pin's format, which the microphone's packets arrive in.
  MicMixer(int channels, int rate, int desktopLevel, int micLevel);

  // Microphone thread: one packet (`data` null: silence).
  void Push(const int16_t* data, int frames);
  // Microphone thread: the device went away; what it left is dropped.
  void DeviceLost();
  // Streaming thread: mixes the microphone into `frames` frames of desktop sound at `out`,
  // both at their levels. `now`: stream time in seconds, for the drift measurement.
  void MixInto(int16_t* out, int frames, double now);

  int Channels() const { return channels_; }
  // Frames waiting (for tests and the log).
  int Fill();
  double Rate() const { return servo_.Rate(); }

 private:
  int Take(int16_t* dest, int frames);  // under lock_
  void Skip(int frames);                // under lock_: drops the oldest frames

  const int channels_;
  const int rate_;
  const int desktopLevel_;
  const int micLevel_;
  const int jitterFrames_;
  int margin_;  // the fill held back before the microphone is heard; grows when it runs dry
  const int maxMargin_;
  const int maxFrames_;
  std::mutex lock_;
  std::vector<int16_t> ring_;  // kHoldSeconds plus one piece of slack
  int capacity_ = 0;           // frames
  int head_ = 0;               // first waiting frame
  int fill_ = 0;               // frames waiting
  bool priming_ = true;        // the buffer fills before the microphone is heard
  RateServo servo_{kServoTuning};  // streaming thread only
  FrameBudget budget_;
  std::vector<int16_t> block_;
};

// The microphone's capture thread: packets into the mixer until `stop`. A device that goes
// away (a failing call, a removal, or no packets for two seconds) leaves the mixer silent and
// is looked for again until it comes back. `wait` pauses about kMicWaitMs.
inline constexpr int kMicWaitMs = 10;
inline constexpr int kMicStallWaits = 2000 / kMicWaitMs;
void RunMicCapture(PacketSource& source, MicMixer& mixer, const std::atomic<bool>& stop,
                   const std::function<void()>& wait, const std::function<void(const std::string&)>& log);

}  // namespace krv::audio
