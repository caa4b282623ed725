/*
 * Runs the armed microphone beside the desktop capture. Start keeps the device name, format and
 * mixer, tries the endpoint once and then hands everything to a thread, where RunMicCapture pulls
 * packets through the Packets adapter into the mixer and calls Open again after a loss. The stream
 * pointers have no lock: Start and Stop touch them only while that thread is not running. Stop
 * therefore has to join the thread before it closes the stream.
 */
#include "audiofilter/mic_capture_win.hpp"

#include <cstdio>

#include "audiofilter/loopback_win.hpp"

namespace krv::audio {
namespace {

constexpr REFERENCE_TIME kStreamBufferDuration = 10'000'000;  // one second
constexpr wchar_t kConfigKey[] = L"Software\\Korvane Screen Recorder";
std::wstring Wide(const char* text) {
  // The length -1 makes the count include the terminator, which the last resize drops: "abc" gives
  // 4, then 3 characters. Text that cannot be converted comes back empty.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

MicMixConfig LoadMicMixConfig() {
  return ReadMicMixConfig(
      [](const char* name) -> std::optional<uint32_t> {
        DWORD value = 0;
        DWORD size = sizeof value;
        // The type filter makes a value of another type fail like a missing one, so both read as
        // absent.
        if (RegGetValueW(HKEY_CURRENT_USER, kConfigKey, Wide(name).c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
            ERROR_SUCCESS)
          return std::nullopt;
        return value;
      },
      [](const char* name) -> std::optional<std::string> {
        // A string that does not fit in 512 characters with its terminator makes the read fail,
        // and the microphone then stays unarmed.
        wchar_t value[512] = {};
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, kConfigKey, Wide(name).c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
            ERROR_SUCCESS)
          return std::nullopt;
        return Utf8(value);
      });
}

MicCapture::~MicCapture() { Stop(); }

HResult MicCapture::Packets::GetNextPacketSize(uint32_t& frames) {
  frames = 0;
  // An endpoint that could not be opened leaves no client; this error sends RunMicCapture into its
  // retry loop. GetBuffer and ReleaseBuffer need no such check, as they are called only after this
  // succeeded in the same pass.
  if (!owner_.captureClient_) return kDeviceInvalidated;
  return NextPacketSize(owner_.captureClient_.get(), frames);
}

HResult MicCapture::Packets::GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) {
  return TakePacket(owner_.captureClient_.get(), data, frames, flags);
}

HResult MicCapture::Packets::ReleaseBuffer(uint32_t frames) { return owner_.captureClient_->ReleaseBuffer(frames); }

HRESULT MicCapture::Start(const MicMixConfig& config, const std::vector<uint8_t>& format,
                          std::shared_ptr<MicMixer> mixer) {
  // Ends an earlier thread first, since it reads the fields replaced below.
  Stop();
  device_ = Wide(config.device.c_str());
  format_ = format;
  mixer_ = std::move(mixer);
  event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // A failure here is only logged: the thread starts anyway and tries Open again about once a
  // second.
  const HRESULT hr = Open();
  if (FAILED(hr)) {
    char line[256];
    std::snprintf(line, sizeof line, "krvaudiorecorder: the microphone \"%s\" cannot be opened (hr = 0x%08x), waiting for it\n",
                  config.device.c_str(), static_cast<unsigned>(hr));
    WriteStdout(line);
  }
  // Must be cleared before the thread exists, or its loop could end at once.
  stop_ = false;
  thread_.reset(CreateThread(nullptr, 0, &MicCapture::ThreadProc, this, 0, nullptr));
  if (!thread_) {
    stop_ = true;
    Close();
    return HRESULT_FROM_WIN32(GetLastError());
  }
  SetThreadPriority(thread_.get(), THREAD_PRIORITY_TIME_CRITICAL);
  return S_OK;
}

void MicCapture::Stop() {
  stop_ = true;
  if (thread_) {
    // Set after stop_, so the woken thread sees the stop. The event stays signalled if the thread
    // is not waiting yet.
    if (event_) SetEvent(event_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
  }
  Close();
}

DWORD WINAPI MicCapture::ThreadProc(void* self) {
  // COM is set up per thread, and a reopen creates the device enumerator on this one.
  ComInit com;
  auto* mic = static_cast<MicCapture*>(self);
  RunMicCapture(
      mic->packets_, *mic->mixer_, mic->stop_, [mic] { mic->Wait(); },
      [](const std::string& line) { WriteStdout(line.c_str()); });
  return 0;
}

void MicCapture::Wait() {
  // Stop signals the event, so a stop never waits out the pause.
  WaitForSingleObject(event_.get(), kMicWaitMs);
}

void MicCapture::Close() {
  if (client_) client_->Stop();
  captureClient_.reset();
  client_.reset();
}

HRESULT MicCapture::Open() {
  Close();
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.put_void());
  if (FAILED(hr)) return hr;
  ComPtr<IMMDeviceCollection> all;
  hr = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, all.put());
  if (FAILED(hr)) return hr;
  UINT count = 0;
  all->GetCount(&count);
  std::vector<ComPtr<IMMDevice>> devices;
  std::vector<std::string> names;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> d;
    // An unreadable endpoint is left out of both lists, so an index into names also fits devices.
    if (FAILED(all->Item(i, d.put()))) continue;
    names.push_back(FriendlyName(d.get()));
    devices.push_back(std::move(d));
  }
  const int at = FindMicEndpoint(names, Utf8(device_.c_str()));
  if (at < 0) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(format_.data());
  // The pin's format as it is; a device whose own format differs has the audio engine convert.
  const DWORD attempts[] = {0, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY};
  // Each attempt activates a new client. With a 48 kHz pin and a 44.1 kHz device, the first
  // Initialize is refused and the second has the engine resample.
  for (const DWORD flags : attempts) {
    ComPtr<IAudioClient> client;
    hr = devices[at]->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
    if (FAILED(hr)) return hr;
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kStreamBufferDuration, 0, format, nullptr);
    if (FAILED(hr)) continue;
    ComPtr<IAudioCaptureClient> capture;
    hr = client->GetService(__uuidof(IAudioCaptureClient), capture.put_void());
    if (FAILED(hr)) continue;
    hr = client->Start();
    if (FAILED(hr)) continue;
    // Stored only once the stream runs, so a failed Open leaves both members empty.
    client_ = std::move(client);
    captureClient_ = std::move(capture);
    return S_OK;
  }
  return hr;
}

}  // namespace krv::audio
