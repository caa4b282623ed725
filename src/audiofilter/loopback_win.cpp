#include "audiofilter/loopback_win.hpp"

#include <avrt.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace krv::audio {
namespace {

constexpr REFERENCE_TIME kStreamBufferDuration = 10'000'000;  // one second

struct CoTaskMemDeleter {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
using MixFormatPtr = std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter>;

// A failing call that left no error code must still fail.
HRESULT LastErrorResult() {
  const DWORD code = GetLastError();
  return code ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

void WriteResult(const char* format, HRESULT hr) {
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
  WriteStdout(text);
}

HRESULT OpenDefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>& endpoint) {
  endpoint.reset();
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.put_void());
  if (FAILED(hr)) {
    WriteResult("CoCreateInstance(IMMDeviceEnumerator) failed: hr = 0x%08x\n", hr);
    return hr;
  }
  hr = enumerator->GetDefaultAudioEndpoint(flow, eConsole, endpoint.put());
  if (FAILED(hr)) {
    WriteResult("IMMDeviceEnumerator::GetDefaultAudioEndpoint failed: hr = 0x%08x\n", hr);
    return hr;
  }
  return S_OK;
}

size_t FormatBytes(const WAVEFORMATEX* f) { return kWaveFormatExBytes + f->cbSize; }

}  // namespace

bool CaptureInputSwitch() {
  wchar_t value[8] = {};
  const DWORD n = GetEnvironmentVariableW(L"KRVAUDIOREC_CAPTURE_INPUT", value, 8);
  return n == 1 && value[0] == L'1';
}

void WriteStdout(const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

HRESULT OpenDefaultRenderEndpoint(ComPtr<IMMDevice>& endpoint) { return OpenDefaultEndpoint(eRender, endpoint); }

HRESULT OpenCapturedEndpoint(ComPtr<IMMDevice>& endpoint) {
  return OpenDefaultEndpoint(CaptureInputSwitch() ? eCapture : eRender, endpoint);
}

HResult EndpointMixReader::ReadMixFormat(WaveFormat& mix) {
  DWORD task = 0;
  HANDLE mmcss = AvSetMmThreadCharacteristicsW(L"Capture", &task);
  ComPtr<IMMDevice> endpoint;
  ComPtr<IAudioClient> client;
  MixFormatPtr format;
  HRESULT hr = OpenCapturedEndpoint(endpoint);
  if (SUCCEEDED(hr)) hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (SUCCEEDED(hr)) {
    WAVEFORMATEX* f = nullptr;
    hr = client->GetMixFormat(&f);
    format.reset(f);
    if (SUCCEEDED(hr) && !f) hr = E_UNEXPECTED;
  }
  if (client) client->Stop();
  if (mmcss) AvRevertMmThreadCharacteristics(mmcss);
  if (FAILED(hr)) return hr;
  WaveFormat parsed;
  if (!ParseWaveFormat(reinterpret_cast<const uint8_t*>(format.get()), FormatBytes(format.get()), parsed)) {
    return E_UNEXPECTED;
  }
  mix = parsed;
  return S_OK;
}

// ---------------------------------------------------------------------------------------

LoopbackCapture::LoopbackCapture(CaptureEngine& engine) : engine_(engine) {}

LoopbackCapture::~LoopbackCapture() { Stop(); }

HResult LoopbackCapture::Packets::GetNextPacketSize(uint32_t& frames) {
  UINT32 n = 0;
  const HRESULT hr = owner_.captureClient_->GetNextPacketSize(&n);
  frames = n;
  return hr;
}

HResult LoopbackCapture::Packets::GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) {
  BYTE* bytes = nullptr;
  UINT32 n = 0;
  DWORD f = 0;
  const HRESULT hr = owner_.captureClient_->GetBuffer(&bytes, &n, &f, nullptr, nullptr);
  data = bytes;
  frames = n;
  flags = f;
  return hr;
}

HResult LoopbackCapture::Packets::ReleaseBuffer(uint32_t frames) { return owner_.captureClient_->ReleaseBuffer(frames); }

void LoopbackCapture::Packets::Stop() { owner_.client_->Stop(); }

DWORD WINAPI LoopbackCapture::CaptureThreadProc(void* self) {
  auto* capture = static_cast<LoopbackCapture*>(self);
  return static_cast<DWORD>(capture->engine_.CaptureThreadProc(capture->packets_));
}

HRESULT LoopbackCapture::CheckRenderFormat(IMMDevice* endpoint, const WAVEFORMATEX* format) {
  ComPtr<IAudioClient> client;
  HRESULT hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(hr)) return hr;
  hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kStreamBufferDuration, 0, format, nullptr);
  if (FAILED(hr)) return hr;
  UINT32 frames = 0;
  hr = client->GetBufferSize(&frames);
  if (FAILED(hr)) return hr;
  ComPtr<IAudioRenderClient> render;
  hr = client->GetService(__uuidof(IAudioRenderClient), render.put_void());
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  hr = render->GetBuffer(frames, &data);
  if (FAILED(hr)) return hr;
  return render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
}

HRESULT LoopbackCapture::Start() {
  // A start that failed earlier may have left objects behind.
  if (thread_ || endpoint_ || client_ || captureClient_ || mmcss_) Stop();
  engine_.BeginStart();
  const bool captureInput = CaptureInputSwitch();

  HRESULT hr = OpenCapturedEndpoint(endpoint_);
  if (FAILED(hr)) return hr;

  MixFormatPtr format;
  {
    ComPtr<IAudioClient> probe;
    hr = endpoint_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, probe.put_void());
    if (FAILED(hr)) return hr;
    REFERENCE_TIME period = 0;
    hr = probe->GetDevicePeriod(&period, nullptr);
    if (SUCCEEDED(hr)) {
      WAVEFORMATEX* f = nullptr;
      hr = probe->GetMixFormat(&f);
      format.reset(f);
      if (SUCCEEDED(hr) && !f) hr = E_UNEXPECTED;
    }
    if (FAILED(hr)) return hr;
  }

  auto* bytes = reinterpret_cast<uint8_t*>(format.get());
  WaveFormat captureFormat;
  if (!ParseWaveFormat(bytes, FormatBytes(format.get()), captureFormat)) return E_UNEXPECTED;
  hr = DeriveCaptureFormat(captureFormat);
  if (FAILED(hr)) return hr;
  StoreWaveFormat(captureFormat, bytes, FormatBytes(format.get()));

  // The render side must take the capture format too; checked once per start.
  if (captureInput) {
    ComPtr<IMMDevice> render;
    hr = OpenDefaultRenderEndpoint(render);
    if (SUCCEEDED(hr)) hr = CheckRenderFormat(render.get(), format.get());
  } else {
    hr = CheckRenderFormat(endpoint_.get(), format.get());
  }
  if (FAILED(hr)) return hr;

  ComPtr<IAudioClient> client;
  hr = endpoint_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(hr)) return hr;
  hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, captureInput ? 0 : AUDCLNT_STREAMFLAGS_LOOPBACK,
                          kStreamBufferDuration, 0, format.get(), nullptr);
  if (FAILED(hr)) return hr;
  format.reset();

  ComPtr<IAudioCaptureClient> captureClient;
  hr = client->GetService(__uuidof(IAudioCaptureClient), captureClient.put_void());
  if (FAILED(hr)) return hr;

  DWORD task = 0;
  HANDLE mmcss = AvSetMmThreadCharacteristicsW(L"Capture", &task);
  if (!mmcss) return LastErrorResult();
  hr = client->Start();
  if (FAILED(hr)) {
    AvRevertMmThreadCharacteristics(mmcss);
    return hr;
  }
  client_ = client;
  captureClient_ = captureClient;
  mmcss_ = mmcss;
  mmcssThread_ = GetCurrentThreadId();

  engine_.MarkStarted(captureFormat.blockAlign);
  thread_.reset(CreateThread(nullptr, 0, &LoopbackCapture::CaptureThreadProc, this, 0, nullptr));
  if (!thread_) return LastErrorResult();
  SetThreadPriority(thread_.get(), THREAD_PRIORITY_TIME_CRITICAL);
  return S_OK;
}

void LoopbackCapture::Stop() {
  engine_.RequestStop();
  if (thread_) {
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
  }
  Release();
  engine_.FinishStop();
}

void LoopbackCapture::LeaveScheduler() {
  // The registration belongs to the thread that made it; reverting it elsewhere fails.
  if (mmcss_ && mmcssThread_ == GetCurrentThreadId()) {
    AvRevertMmThreadCharacteristics(mmcss_);
    mmcss_ = nullptr;
    mmcssThread_ = 0;
  }
}

void LoopbackCapture::Release() {
  if (client_) client_->Stop();
  LeaveScheduler();
  captureClient_.reset();
  client_.reset();
  endpoint_.reset();
}

}  // namespace krv::audio
