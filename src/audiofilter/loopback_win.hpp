#pragma once
// WASAPI side of the capture engine: the endpoint, the mix format, and the loopback stream
// whose packets the engine's capture thread takes.
//
// Capture switch: with the environment variable KRVAUDIOREC_CAPTURE_INPUT=1 the engine
// captures the default capture endpoint as an ordinary capture stream instead of the
// default render endpoint in loopback. Wine has no working loopback; under a PulseAudio
// server the default capture endpoint is the monitor of what is played, so the filter can
// still be exercised end to end there. Only the run script and the tests set it.
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include "audiofilter/capture_engine.hpp"
#include "audiofilter/pin_logic.hpp"
#include "platform/handles_win.hpp"

namespace krv::audio {

// True when KRVAUDIOREC_CAPTURE_INPUT is "1".
bool CaptureInputSwitch();

// The default render endpoint (eRender, eConsole). Failures are written to standard output.
HRESULT OpenDefaultRenderEndpoint(ComPtr<IMMDevice>& endpoint);
// The endpoint whose sound the filter delivers: the render endpoint, or the default
// capture endpoint under the capture switch.
HRESULT OpenCapturedEndpoint(ComPtr<IMMDevice>& endpoint);

// ReadMixFormat: the shared-mode mix format of the captured endpoint.
class EndpointMixReader : public MixFormatReader {
 public:
  HResult ReadMixFormat(WaveFormat& mix) override;
};

// Writes text to the process's standard output as it is (no line end added).
void WriteStdout(const char* text);

// StartLoopbackCapture / StopLoopbackCapture for one engine.
class LoopbackCapture {
 public:
  explicit LoopbackCapture(CaptureEngine& engine);
  ~LoopbackCapture();
  LoopbackCapture(const LoopbackCapture&) = delete;
  LoopbackCapture& operator=(const LoopbackCapture&) = delete;

  // On the streaming thread: opens the stream and starts the capture thread.
  HRESULT Start();
  // Ends the capture thread and releases what a start left, even a failed one. The
  // scheduler registration is reverted only when called on the thread that started.
  void Stop();
  // On the thread that started: reverts its multimedia scheduler registration.
  void LeaveScheduler();

 private:
  class Packets : public PacketSource {
   public:
    explicit Packets(LoopbackCapture& owner) : owner_(owner) {}
    HResult GetNextPacketSize(uint32_t& frames) override;
    HResult GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override;
    HResult ReleaseBuffer(uint32_t frames) override;
    void Stop() override;

   private:
    LoopbackCapture& owner_;
  };

  static DWORD WINAPI CaptureThreadProc(void* self);
  HRESULT CheckRenderFormat(IMMDevice* endpoint, const WAVEFORMATEX* format);
  void Release();

  CaptureEngine& engine_;
  Packets packets_{*this};
  ComPtr<IMMDevice> endpoint_;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> captureClient_;
  HANDLE mmcss_ = nullptr;
  DWORD mmcssThread_ = 0;  // the thread mmcss_ was registered on
  UniqueHandle thread_;
};

}  // namespace krv::audio
