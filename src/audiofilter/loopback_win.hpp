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

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "audiofilter/capture_engine.hpp"
#include "audiofilter/mic_capture_win.hpp"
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

// Endpoint notifications for the capture's lifetime. The audio service calls it on its own
// threads, so it only raises a flag: it never blocks and never calls the enumerator back.
class EndpointWatcher final : public IMMNotificationClient {
 public:
  explicit EndpointWatcher(EDataFlow flow) : flow_(flow) {}
  // The endpoint being captured; its removal or loss counts as a change.
  void SetEndpointId(std::wstring id);
  // True once after a change.
  bool TakeChange() { return changed_.exchange(false); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  ~EndpointWatcher() = default;
  bool IsCurrent(LPCWSTR id);

  std::atomic<ULONG> refs_{1};
  const EDataFlow flow_;
  std::mutex idLock_;
  std::wstring id_;
  std::atomic<bool> changed_{false};
};

// ReadMixFormat: the shared-mode mix format of the captured endpoint.
class EndpointMixReader : public MixFormatReader {
 public:
  HResult ReadMixFormat(WaveFormat& mix) override;
};

// The packet calls of a capture client, as the engine's packet sources make them.
HResult NextPacketSize(IAudioCaptureClient* client, uint32_t& frames);
HResult TakePacket(IAudioCaptureClient* client, const uint8_t*& data, uint32_t& frames, uint32_t& flags);

// Writes text to the process's standard output as it is (no line end added).
void WriteStdout(const char* text);
std::string Utf8(const wchar_t* text);
// The endpoint's name as the system lists it.
std::string FriendlyName(IMMDevice* device);
// One line naming the endpoint a capture moved to (name and ID), so a log shows what was recorded.
void LogEndpoint(const char* what, IMMDevice* device);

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
    bool EndpointChanged() override;
    HResult Reopen() override;

   private:
    LoopbackCapture& owner_;
  };

  static DWORD WINAPI CaptureThreadProc(void* self);
  HRESULT CheckRenderFormat(IMMDevice* endpoint, const WAVEFORMATEX* format);
  // An initialised stream in the capture format on `endpoint`.
  HRESULT OpenStream(IMMDevice* endpoint, DWORD extraFlags, ComPtr<IAudioClient>& client,
                     ComPtr<IAudioCaptureClient>& captureClient);
  // The microphone the program armed, mixed in from the first sample on.
  void StartMicrophone(const WaveFormat& format);
  // Registers the watcher; capture works without it, it just cannot follow the device.
  void WatchEndpoints();
  // On the capture thread: the stream moves to the endpoint to capture now.
  HRESULT Reopen();
  void Release();

  CaptureEngine& engine_;
  Packets packets_{*this};
  ComPtr<IMMDevice> endpoint_;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> captureClient_;
  std::vector<uint8_t> captureFormat_;  // the pin's format: a reopened stream keeps it
  bool captureInput_ = false;
  ComPtr<IMMDeviceEnumerator> enumerator_;
  ComPtr<EndpointWatcher> watcher_;
  HANDLE mmcss_ = nullptr;
  DWORD mmcssThread_ = 0;  // the thread mmcss_ was registered on
  UniqueHandle thread_;
  MicCapture mic_;
};

}  // namespace krv::audio
