/*
 * Captures what the default output device plays, or the default input device when an environment
 * switch is set, through WASAPI shared mode. Start settles the format, opens the stream, sets up
 * device notifications and the optional microphone, and then creates a thread that runs the
 * engine's loop. The engine reaches the stream through the Packets adapter, which forwards to the
 * client objects held by LoopbackCapture. Device notifications only set a mark; the capture thread
 * picks it up and can reopen on the new default device. Stop joins that thread before the shared
 * client objects are released.
 */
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

// The format must hold exactly one conversion, taking an unsigned int. Text beyond 127 characters
// is cut off.
void WriteResult(const char* format, HRESULT hr) {
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
  WriteStdout(text);
}

HRESULT CreateEnumerator(ComPtr<IMMDeviceEnumerator>& enumerator) {
  return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                          enumerator.put_void());
}

// `report`: failures are written to standard output. A capture waiting for a device tries
// again and again and stays quiet, having said once that it waits.
HRESULT OpenDefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>& endpoint, bool report = true) {
  // Cleared first, so that after a failure the caller holds no device from an earlier call.
  endpoint.reset();
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CreateEnumerator(enumerator);
  if (FAILED(hr)) {
    if (report) WriteResult("CoCreateInstance(IMMDeviceEnumerator) failed: hr = 0x%08x\n", hr);
    return hr;
  }
  hr = enumerator->GetDefaultAudioEndpoint(flow, eConsole, endpoint.put());
  if (FAILED(hr)) {
    if (report) WriteResult("IMMDeviceEnumerator::GetDefaultAudioEndpoint failed: hr = 0x%08x\n", hr);
    return hr;
  }
  return S_OK;
}

// GetId hands over memory that must go back through CoTaskMemFree, hence the copy. A failure gives
// an empty string, which IsCurrent never matches.
std::wstring EndpointId(IMMDevice* endpoint) {
  LPWSTR id = nullptr;
  if (FAILED(endpoint->GetId(&id)) || !id) return {};
  std::wstring text = id;
  CoTaskMemFree(id);
  return text;
}

// PKEY_Device_FriendlyName; mingw's headers declare it without a definition to link.
const PROPERTYKEY kFriendlyNameKey = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// The extension of cbSize bytes lies directly behind the header, so parsing, storing and copying a
// format must span both.
size_t FormatBytes(const WAVEFORMATEX* f) { return kWaveFormatExBytes + f->cbSize; }

}  // namespace

std::string Utf8(const wchar_t* text) {
  // A length of -1 makes the count include the terminator: L"Mic" gives n = 4, and the resize
  // below cuts the result to three characters. When the conversion fails n is 0, the string starts
  // with one character, and the same resize leaves it empty.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

std::string FriendlyName(IMMDevice* device) {
  ComPtr<IPropertyStore> props;
  if (FAILED(device->OpenPropertyStore(STGM_READ, props.put()))) return {};
  PROPVARIANT v;
  PropVariantInit(&v);
  std::string name;
  if (SUCCEEDED(props->GetValue(kFriendlyNameKey, &v)) && v.vt == VT_LPWSTR && v.pwszVal) name = Utf8(v.pwszVal);
  // This frees the string inside the variant, so the name has to be converted before it. It also
  // runs when GetValue failed, which PropVariantInit makes valid.
  PropVariantClear(&v);
  return name;
}

void LogEndpoint(const char* what, IMMDevice* device) {
  char line[512];
  std::snprintf(line, sizeof line, "krvaudiorecorder: %s \"%s\" (%s)\n", what, FriendlyName(device).c_str(),
                Utf8(EndpointId(device).c_str()).c_str());
  WriteStdout(line);
}

bool CaptureInputSwitch() {
  wchar_t value[8] = {};
  const DWORD n = GetEnvironmentVariableW(L"KRVAUDIOREC_CAPTURE_INPUT", value, 8);
  // On success the call returns the length without the terminator, so only the exact value "1"
  // passes. An unset variable gives 0 and "10" gives 2; both leave the capture on the output
  // device.
  return n == 1 && value[0] == L'1';
}

void WriteStdout(const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A process without a console or redirected output may have no such handle; the text is then
  // dropped.
  if (!out || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

HRESULT OpenDefaultRenderEndpoint(ComPtr<IMMDevice>& endpoint) { return OpenDefaultEndpoint(eRender, endpoint); }

HRESULT OpenCapturedEndpoint(ComPtr<IMMDevice>& endpoint) {
  return OpenDefaultEndpoint(CaptureInputSwitch() ? eCapture : eRender, endpoint);
}

// Reads the format of the device that a capture would open, without starting a stream. The
// caller's mix is written only when every step has succeeded, so a failure leaves its old value.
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
    // Ownership is taken before the result is looked at, so the memory is freed on each way out.
    format.reset(f);
    if (SUCCEEDED(hr) && !f) hr = E_UNEXPECTED;
  }
  if (client) client->Stop();
  // The scheduler registration belongs to this thread and is undone before any of the returns
  // below.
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

void EndpointWatcher::SetEndpointId(std::wstring id) {
  // Notifications arrive on threads of the audio system while the capture thread may be storing a
  // new id in Reopen, so both sides take the lock.
  std::lock_guard lock(idLock_);
  id_ = std::move(id);
}

bool EndpointWatcher::IsCurrent(LPCWSTR id) {
  std::lock_guard lock(idLock_);
  // A null id, or no stored id, counts as no match. Case is ignored in the comparison.
  return id && !id_.empty() && _wcsicmp(id, id_.c_str()) == 0;
}

HRESULT EndpointWatcher::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
    *out = static_cast<IMMNotificationClient*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG EndpointWatcher::AddRef() { return ++refs_; }

ULONG EndpointWatcher::Release() {
  const ULONG left = --refs_;
  // The count was copied to a local because the object, refs_ included, is gone after the delete.
  if (left == 0) delete this;
  return left;
}

HRESULT EndpointWatcher::OnDeviceStateChanged(LPCWSTR id, DWORD state) {
  // Any state other than active, such as disabled or unplugged, ends the usefulness of the device
  // being captured. Other devices are ignored.
  if (state != DEVICE_STATE_ACTIVE && IsCurrent(id)) changed_ = true;
  return S_OK;
}

HRESULT EndpointWatcher::OnDeviceRemoved(LPCWSTR id) {
  if (IsCurrent(id)) changed_ = true;
  return S_OK;
}

// When the last device of a kind goes away the id is null; IsCurrent then answers false, so this
// too counts as a change. A notice naming the device already being captured does not cause a
// reopen.
HRESULT EndpointWatcher::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) {
  // One notification per role arrives; the console role is the one the capture opens.
  if (flow == flow_ && role == eConsole && !IsCurrent(id)) changed_ = true;
  return S_OK;
}

// ---------------------------------------------------------------------------------------

LoopbackCapture::LoopbackCapture(CaptureEngine& engine) : engine_(engine) {
  engine_.SetLog([](const std::string& line) { WriteStdout(line.c_str()); });
}

// The capture thread holds a pointer to this object, so it must have ended before the members are
// destroyed.
LoopbackCapture::~LoopbackCapture() { Stop(); }

HResult NextPacketSize(IAudioCaptureClient* client, uint32_t& frames) {
  UINT32 n = 0;
  const HRESULT hr = client->GetNextPacketSize(&n);
  frames = n;
  return hr;
}

// The data pointer leads into the audio engine's own buffer and is valid only until the matching
// ReleaseBuffer. Locals of the Windows types receive the values, and the outputs are set on
// failure as well, to null and zero unless the call wrote something.
HResult TakePacket(IAudioCaptureClient* client, const uint8_t*& data, uint32_t& frames, uint32_t& flags) {
  BYTE* bytes = nullptr;
  UINT32 n = 0;
  DWORD f = 0;
  const HRESULT hr = client->GetBuffer(&bytes, &n, &f, nullptr, nullptr);
  data = bytes;
  frames = n;
  flags = f;
  return hr;
}

// Needs an open stream: Reopen empties captureClient_ first and fills it again only on success, so
// after a failed one no packet call may be made until another succeeds.
HResult LoopbackCapture::Packets::GetNextPacketSize(uint32_t& frames) {
  return NextPacketSize(owner_.captureClient_.get(), frames);
}

HResult LoopbackCapture::Packets::GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) {
  return TakePacket(owner_.captureClient_.get(), data, frames, flags);
}

HResult LoopbackCapture::Packets::ReleaseBuffer(uint32_t frames) { return owner_.captureClient_->ReleaseBuffer(frames); }

void LoopbackCapture::Packets::Stop() {
  // A failed Reopen leaves no client, and stopping must still work then.
  if (owner_.client_) owner_.client_->Stop();
}

// Without a watcher, as when registering for notifications failed, no change is ever reported and
// the capture stays on its device.
bool LoopbackCapture::Packets::EndpointChanged() { return owner_.watcher_ && owner_.watcher_->TakeChange(); }

HResult LoopbackCapture::Packets::Reopen() { return owner_.Reopen(); }

DWORD WINAPI LoopbackCapture::CaptureThreadProc(void* self) {
  // Reopening a stream calls the audio service from this thread.
  ComInit com;
  auto* capture = static_cast<LoopbackCapture*>(self);
  return static_cast<DWORD>(capture->engine_.CaptureThreadProc(capture->packets_));
}

// Each attempt activates a fresh client, since one whose Initialize failed is not used again. The
// two outputs are assigned together at the end, so a failure leaves both as they were.
HRESULT LoopbackCapture::OpenStream(IMMDevice* endpoint, DWORD extraFlags, ComPtr<IAudioClient>& client,
                                    ComPtr<IAudioCaptureClient>& captureClient) {
  ComPtr<IAudioClient> c;
  HRESULT hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, c.put_void());
  if (FAILED(hr)) return hr;
  // Loopback is a mode of output devices; an input device is captured directly and must not get
  // the flag.
  const DWORD flags = (captureInput_ ? 0 : AUDCLNT_STREAMFLAGS_LOOPBACK) | extraFlags;
  hr = c->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kStreamBufferDuration, 0,
                     reinterpret_cast<const WAVEFORMATEX*>(captureFormat_.data()), nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IAudioCaptureClient> cc;
  hr = c->GetService(__uuidof(IAudioCaptureClient), cc.put_void());
  if (FAILED(hr)) return hr;
  client = std::move(c);
  captureClient = std::move(cc);
  return S_OK;
}

void LoopbackCapture::WatchEndpoints() {
  auto watcher = ComPtr<EndpointWatcher>::Attach(new EndpointWatcher(captureInput_ ? eCapture : eRender));
  // The id is in place before registration, so the very first notification can already be compared
  // with it.
  watcher->SetEndpointId(EndpointId(endpoint_.get()));
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CreateEnumerator(enumerator))) return;
  if (FAILED(enumerator->RegisterEndpointNotificationCallback(watcher.get()))) return;
  // The members are set only once registration has succeeded, so Release unregisters nothing that
  // was not registered. Failing here is not an error for Start: the capture runs on without
  // following device changes.
  enumerator_ = std::move(enumerator);
  watcher_ = std::move(watcher);
}

HRESULT LoopbackCapture::Reopen() {
  // Whatever changed until now is what this open sees.
  if (watcher_) watcher_->TakeChange();
  // The old stream is given up before the new device is looked for. Each failure below therefore
  // leaves the three members empty, and the next attempt starts from the same state.
  if (client_) client_->Stop();
  captureClient_.reset();
  client_.reset();
  endpoint_.reset();

  ComPtr<IMMDevice> endpoint;
  HRESULT hr = OpenDefaultEndpoint(captureInput_ ? eCapture : eRender, endpoint, false);
  if (FAILED(hr)) return hr;
  // Stored before the stream is opened, so that losing this device during the opening already sets
  // the change mark.
  if (watcher_) watcher_->SetEndpointId(EndpointId(endpoint.get()));
  // The pin's media type cannot change mid-stream: a device whose mix format differs has
  // the audio engine convert to it.
  ComPtr<IAudioClient> client;
  ComPtr<IAudioCaptureClient> captureClient;
  // The plain open comes first, so conversion is only brought in when the device refuses the
  // format in captureFormat_.
  hr = OpenStream(endpoint.get(), 0, client, captureClient);
  if (FAILED(hr)) {
    hr = OpenStream(endpoint.get(), AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                    client, captureClient);
  }
  if (FAILED(hr)) return hr;
  hr = client->Start();
  if (FAILED(hr)) return hr;
  LogEndpoint("desktop sound now from", endpoint.get());
  // Only a stream that is already running reaches the members.
  endpoint_ = std::move(endpoint);
  client_ = std::move(client);
  captureClient_ = std::move(captureClient);
  return S_OK;
}

// Tries the format out on a temporary output stream: it is initialised, its whole buffer is filled
// once with silence, and it is released without ever being started. Nothing is heard, and a device
// that refuses the format shows up as a failed step.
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
  // The entire buffer can be requested because nothing has been written to this new stream. The
  // silent flag below spares filling the memory.
  hr = render->GetBuffer(frames, &data);
  if (FAILED(hr)) return hr;
  return render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
}

HRESULT LoopbackCapture::Start() {
  // A start that failed earlier may have left objects behind.
  if (thread_ || endpoint_ || client_ || captureClient_ || mmcss_ || watcher_) Stop();
  engine_.BeginStart();
  // Kept for the whole run, so that the watcher and later reopenings stay with the same kind of
  // device even if the environment changes.
  captureInput_ = CaptureInputSwitch();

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
  // The derived format overwrites the mix format in its own allocation. captureFormat_ then keeps
  // a copy of the bytes, because format is freed below while OpenStream needs them again at each
  // reopening.
  StoreWaveFormat(captureFormat, bytes, FormatBytes(format.get()));
  captureFormat_.assign(bytes, bytes + FormatBytes(format.get()));

  // The render side must take the capture format too; checked once per start.
  if (captureInput_) {
    // Here endpoint_ is an input device, so the default output has to be opened separately for the
    // check.
    ComPtr<IMMDevice> render;
    hr = OpenDefaultRenderEndpoint(render);
    if (SUCCEEDED(hr)) hr = CheckRenderFormat(render.get(), format.get());
  } else {
    hr = CheckRenderFormat(endpoint_.get(), format.get());
  }
  if (FAILED(hr)) return hr;

  format.reset();

  ComPtr<IAudioClient> client;
  ComPtr<IAudioCaptureClient> captureClient;
  hr = OpenStream(endpoint_.get(), 0, client, captureClient);
  if (FAILED(hr)) return hr;

  DWORD task = 0;
  // This registers the thread calling Start, not the capture thread created below. Its id is kept
  // in mmcssThread_ because only that thread can undo it.
  HANDLE mmcss = AvSetMmThreadCharacteristicsW(L"Capture", &task);
  if (!mmcss) return LastErrorResult();
  hr = client->Start();
  if (FAILED(hr)) {
    // The handle is not in mmcss_ yet, so Stop would not find it and it must be reverted here.
    AvRevertMmThreadCharacteristics(mmcss);
    return hr;
  }
  client_ = client;
  captureClient_ = captureClient;
  mmcss_ = mmcss;
  mmcssThread_ = GetCurrentThreadId();

  // The watcher, the mixer and the block size are set before the thread exists, since the loop may
  // use them from its first pass and nothing here locks them.
  WatchEndpoints();
  StartMicrophone(captureFormat);
  engine_.MarkStarted(captureFormat.blockAlign);
  thread_.reset(CreateThread(nullptr, 0, &LoopbackCapture::CaptureThreadProc, this, 0, nullptr));
  // The stream is already running and the members are set at this point; the next Start, or a
  // Stop, clears them away.
  if (!thread_) return LastErrorResult();
  SetThreadPriority(thread_.get(), THREAD_PRIORITY_TIME_CRITICAL);
  return S_OK;
}

void LoopbackCapture::StartMicrophone(const WaveFormat& format) {
  const MicMixConfig config = LoadMicMixConfig();
  // The mixer is used for 16-bit sound only; with another sample size the desktop is captured
  // alone. Clearing it also removes one left from an earlier run.
  if (!config.armed || format.bitsPerSample != 16) {
    engine_.SetMixer(nullptr);
    return;
  }
  // Shared ownership: the engine and the microphone side both receive this mixer.
  auto mixer = std::make_shared<MicMixer>(format.channels, static_cast<int>(format.samplesPerSec), config.desktopLevel,
                                          config.micLevel);
  engine_.SetMixer(mixer);
  // Without its thread the desktop goes on alone, as with a microphone that is not there.
  if (FAILED(mic_.Start(config, captureFormat_, mixer))) engine_.SetMixer(nullptr);
  char line[320];
  std::snprintf(line, sizeof line, "krvaudiorecorder: microphone \"%s\" mixed in (desktop %d %%, microphone %d %%)\n",
                config.device.c_str(), config.desktopLevel, config.micLevel);
  WriteStdout(line);
}

// Also works after a Start that failed halfway, as each part is checked before use. It must not be
// called on the capture thread, which would then wait for itself.
void LoopbackCapture::Stop() {
  engine_.RequestStop();
  mic_.Stop();
  if (thread_) {
    // Reopen replaces the client members on the capture thread without a lock, so Release may
    // touch them only after that thread has ended.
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
  // Registration was made through this enumerator, so the callback is withdrawn through it while
  // both objects are still alive.
  if (enumerator_ && watcher_) enumerator_->UnregisterEndpointNotificationCallback(watcher_.get());
  watcher_.reset();
  enumerator_.reset();
  if (client_) client_->Stop();
  LeaveScheduler();
  captureClient_.reset();
  client_.reset();
  endpoint_.reset();
}

}  // namespace krv::audio
