#pragma once
// Sound: 16-bit PCM from an encoder child played through waveOut, with the volume and mute
// applied to the samples. Its position is the playback clock's master.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/child_process_win.hpp"

namespace krv::player {

class AudioOutput {
 public:
  AudioOutput() = default;
  ~AudioOutput();
  // Opens the default output; false when there is none (or it refuses the format).
  bool Open(int rate, int channels, std::string* error);
  bool IsOpen() const { return wave_ != nullptr; }
  // Decodes from `start` on; the device stays paused until Resume.
  bool Start(const std::wstring& commandLine, double start, double speed);
  void Stop();
  void Pause();
  void Resume();
  // Enough is queued to start without a gap, or the decoder has ended.
  bool Ready();
  bool Finished();  // every decoded sample has been played
  bool Active() const { return running_; }
  // Media time of what is heard now.
  double Position();
  void SetGain(double volume0to100, bool mute);

 private:
  void Feed();

  HWAVEOUT wave_ = nullptr;
  UniqueHandle done_;
  int rate_ = 48000, channels_ = 2;
  ChildProcess child_;
  PipeThread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> decoderEnded_{false};
  std::atomic<int> queued_{0};
  std::atomic<int> gainQ8_{256};  // gain in 1/256 steps
  bool running_ = false;
  double start_ = 0, speed_ = 1;
  struct Buffer {
    WAVEHDR hdr{};
    std::vector<char> data;
    bool prepared = false;
  };
  std::vector<Buffer> buffers_;
};

}  // namespace krv::player
