#pragma once
// The microphone beside the desktop: the configuration the program armed, and the chosen
// capture endpoint opened in shared mode in the pin's format, its packets going to the mixer
// on a thread of its own.
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audiofilter/mic_mix.hpp"
#include "platform/handles_win.hpp"

namespace krv::audio {

// What the program armed (read when capture starts).
MicMixConfig LoadMicMixConfig();

class MicCapture {
 public:
  MicCapture() = default;
  ~MicCapture();
  MicCapture(const MicCapture&) = delete;
  MicCapture& operator=(const MicCapture&) = delete;

  // Opens the microphone named in `config` in `format` (the pin's) and starts its thread. A
  // microphone that cannot be opened now is looked for again while the recording runs.
  HRESULT Start(const MicMixConfig& config, const std::vector<uint8_t>& format, std::shared_ptr<MicMixer> mixer);
  void Stop();

 private:
  class Packets : public PacketSource {
   public:
    explicit Packets(MicCapture& owner) : owner_(owner) {}
    HResult GetNextPacketSize(uint32_t& frames) override;
    HResult GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override;
    HResult ReleaseBuffer(uint32_t frames) override;
    void Stop() override {}
    HResult Reopen() override { return owner_.Open(); }

   private:
    MicCapture& owner_;
  };

  static DWORD WINAPI ThreadProc(void* self);
  // On the microphone's thread (and once at start): the endpoint by name, a started stream.
  HRESULT Open();
  void Close();
  void Wait();

  Packets packets_{*this};
  std::wstring device_;
  std::vector<uint8_t> format_;
  std::shared_ptr<MicMixer> mixer_;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> captureClient_;
  UniqueHandle event_;
  UniqueHandle thread_;
  std::atomic<bool> stop_{true};
};

}  // namespace krv::audio
