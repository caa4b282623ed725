// krvaudiorec.dll inside real DirectShow graphs under Wine, against the private sound
// server (KRV_WITH_SOUND=1). The filter is loaded from the library beside this program and
// captures the default capture endpoint (KRVAUDIOREC_CAPTURE_INPUT=1): the server's null
// sink monitor, since Wine has no loopback.
#include <windows.h>
#include <dshow.h>
#include <ksmedia.h>
#include <mmreg.h>
#include <qedit.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audiofilter/audio_types.hpp"
#include "platform/handles_win.hpp"

namespace krv::audio {
namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using PlainFn = HRESULT(STDAPICALLTYPE*)();

// ERROR_NOT_FOUND is 1168, or 0x490, so this is 0x80070490, the same number the no-server test
// expects in the printed text.
constexpr HRESULT kElementNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Copies the bytes as they are, so Guid must have the size and field order of the SDK's GUID:
// sizeof(GUID) bytes are read from g whatever its own size. The first test compares the results
// with the SDK constants.
GUID Sdk(const Guid& g) {
  GUID out;
  std::memcpy(&out, &g, sizeof out);
  return out;
}

// Keeps the trailing backslash, so a file name can be appended directly: "C:\t\a.exe" gives
// "C:\t\". With no backslash, find_last_of returns npos, npos + 1 wraps to 0 and the result is
// empty.
std::wstring ExeDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

// Goes through void* so that callers can cast to their own function type. The result is null when
// the module has no such export.
void* Export(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }

// qedit's sample grabber and null renderer.
constexpr GUID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr GUID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr double kPi = 3.14159265358979323846;

// The library, loaded once for the whole program.
struct Library {
  // Nothing frees this handle, so the library stays loaded and the function pointers below stay
  // valid until the process ends.
  HMODULE module = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  PlainFn canUnloadNow = nullptr, registerServer = nullptr, unregisterServer = nullptr;
  std::wstring path;

  // The load is keyed on module, not on the first call, so a failed load is tried again at the
  // next call. Callers must check module before using the function pointers, which stay null if
  // the load failed.
  static Library& Get() {
    static Library lib;
    if (!lib.module) {
      lib.path = ExeDir() + L"krvaudiorec.dll";
      lib.module = LoadLibraryW(lib.path.c_str());
      if (lib.module) {
        lib.getClassObject = reinterpret_cast<GetClassObjectFn>(Export(lib.module, "DllGetClassObject"));
        lib.canUnloadNow = reinterpret_cast<PlainFn>(Export(lib.module, "DllCanUnloadNow"));
        lib.registerServer = reinterpret_cast<PlainFn>(Export(lib.module, "DllRegisterServer"));
        lib.unregisterServer = reinterpret_cast<PlainFn>(Export(lib.module, "DllUnregisterServer"));
      }
    }
    return lib;
  }

  // Asks the library's own class factory instead of CoCreateInstance, so the filter needs no
  // registry entry. COM must already be initialised on the calling thread. Errors from either step
  // come back unchanged, which the no-server test relies on.
  HRESULT Create(ComPtr<IBaseFilter>& filter) {
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(Sdk(kClsidAudioRecorder), IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_IBaseFilter, filter.put_void());
  }
};

// Standard output of this process goes to a pipe for the scope, so that what the library
// writes there can be read back.
class StdoutCapture {
 public:
  // The pipe is read only in Text(), after the writing is done, so its 65536-byte buffer has to
  // hold everything written in the scope; a writer that filled it would block. Only code that asks
  // for the standard handle after this point is redirected.
  StdoutCapture() {
    HANDLE r = nullptr, w = nullptr;
    CreatePipe(&r, &w, nullptr, 1 << 16);
    read_.reset(r);
    write_.reset(w);
    old_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, w);
  }
  // Restoring a second time after Text() changes nothing. The body runs before the members are
  // destroyed, so the standard handle does not refer to a closed pipe.
  ~StdoutCapture() { SetStdHandle(STD_OUTPUT_HANDLE, old_); }
  // Ends the capture and returns what was written. The write end must be closed before reading:
  // ReadFile then fails once the pipe is drained, whereas with a writer still open the loop would
  // wait forever. Later output goes to the old handle again.
  std::string Text() {
    SetStdHandle(STD_OUTPUT_HANDLE, old_);
    write_.reset();
    std::string text;
    char buf[512];
    DWORD n = 0;
    while (ReadFile(read_.get(), buf, sizeof buf, &n, nullptr) && n) text.append(buf, n);
    return text;
  }

 private:
  UniqueHandle read_, write_;
  HANDLE old_;
};

class AudioFilterTest : public ::testing::Test {
 protected:
  // Runs before the first filter of the suite is created. The variable is set for the whole
  // process and stays set for later tests.
  static void SetUpTestSuite() { SetEnvironmentVariableW(L"KRVAUDIOREC_CAPTURE_INPUT", L"1"); }
  // Creates a fresh filter for each test and takes the first pin it enumerates. The skip and the
  // assertions return only from this function, so a derived SetUp has to check for them itself.
  void SetUp() override {
    if (GetEnvironmentVariableW(L"PULSE_SERVER", nullptr, 0) == 0) GTEST_SKIP() << "needs the test sound server";
    ASSERT_NE(Library::Get().module, nullptr) << "krvaudiorec.dll not found beside the test";
    ASSERT_EQ(Library::Get().Create(filter_), S_OK);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter_->EnumPins(pins.put()), S_OK);
    ULONG n = 0;
    ASSERT_EQ(pins->Next(1, pin_.put(), &n), S_OK);
  }

  // Declared first and therefore destroyed last: the pin and the filter must be released before
  // COM is uninitialised.
  ComInit com_{COINIT_MULTITHREADED};
  ComPtr<IBaseFilter> filter_;
  ComPtr<IPin> pin_;
};

TEST(AudioFilterIds, PortableGuidsAreTheSdkOnes) {
  EXPECT_EQ(Sdk(kMediaTypeAudio), MEDIATYPE_Audio);
  EXPECT_EQ(Sdk(kSubtypePcm), MEDIASUBTYPE_PCM);
  EXPECT_EQ(Sdk(kSubtypePcm), KSDATAFORMAT_SUBTYPE_PCM);
  EXPECT_EQ(Sdk(kSubtypeIeeeFloat), KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  EXPECT_EQ(Sdk(kFormatWaveFormatEx), FORMAT_WaveFormatEx);
  EXPECT_EQ(Sdk(kPropSetPin), AMPROPSETID_Pin);
  EXPECT_EQ(Sdk(kPinCategoryCapture), PIN_CATEGORY_CAPTURE);
  EXPECT_EQ(Sdk(kAudioInputDeviceCategory), CLSID_AudioInputDeviceCategory);
}

TEST_F(AudioFilterTest, OnePinOffering16BitPcmOfTheMixFormat) {
  PIN_INFO info{};
  ASSERT_EQ(pin_->QueryPinInfo(&info), S_OK);
  // QueryPinInfo returns the filter with a reference added; without this release the filter would
  // outlive the test and the library would keep reporting itself in use.
  info.pFilter->Release();
  EXPECT_STREQ(info.achName, L"Capture Virtual Audio Pin");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);

  auto config = ComPtr<IPin>(pin_).As<IAMStreamConfig>(IID_IAMStreamConfig);
  ASSERT_TRUE(config);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  EXPECT_EQ(mt->majortype, MEDIATYPE_Audio);
  EXPECT_EQ(mt->subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(mt->formattype, FORMAT_WaveFormatEx);
  // 18 bytes is a bare WAVEFORMATEX including its cbSize field, with no extension data after it.
  ASSERT_EQ(mt->cbFormat, 18u);
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
  // The test server's null sink: 2 channels at 48 kHz.
  EXPECT_EQ(wf->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wf->nChannels, 2);
  EXPECT_EQ(wf->nSamplesPerSec, 48000u);
  EXPECT_EQ(wf->wBitsPerSample, 16);
  // One frame is 2 channels of 2 bytes, which makes 4 bytes, and 48000 frames of 4 bytes make the
  // 192000 bytes per second below. The streaming tests use both numbers to turn bytes into time.
  EXPECT_EQ(wf->nBlockAlign, 4);
  EXPECT_EQ(wf->nAvgBytesPerSec, 192000u);
  EXPECT_EQ(mt->lSampleSize, 4u);

  // The enumerated type and the capability type are the same one.
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin_->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE* first = nullptr;
  ULONG n = 0;
  ASSERT_EQ(types->Next(1, &first, &n), S_OK);
  EXPECT_EQ(first->cbFormat, mt->cbFormat);
  EXPECT_EQ(std::memcmp(first->pbFormat, mt->pbFormat, mt->cbFormat), 0);
  AM_MEDIA_TYPE* more = nullptr;
  // S_FALSE means fewer types than requested were left, so the pin offers exactly one.
  EXPECT_EQ(types->Next(1, &more, &n), S_FALSE);

  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 1);
  // The size of AUDIO_STREAM_CONFIG_CAPS: a 16-byte GUID and nine 4-byte fields. A caller
  // allocates its buffer from this number.
  EXPECT_EQ(size, 52);
  AUDIO_STREAM_CONFIG_CAPS caps{};
  AM_MEDIA_TYPE* capsType = nullptr;
  ASSERT_EQ(config->GetStreamCaps(0, &capsType, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_EQ(caps.MaximumChannels, 2u);
  EXPECT_EQ(caps.MinimumSampleFrequency, 48000u);
  EXPECT_EQ(caps.SampleFrequencyGranularity, 11025u);
  // Index 1 is just past the single capability, and this must be reported as S_FALSE, not as an
  // error code.
  EXPECT_EQ(config->GetStreamCaps(1, &more, reinterpret_cast<BYTE*>(&caps)), S_FALSE);

  // SetFormat takes the current type and refuses any other.
  EXPECT_EQ(config->SetFormat(mt), S_OK);
  EXPECT_EQ(config->SetFormat(nullptr), S_OK);
  // This type was allocated separately from mt, so the change does not touch mt. One differing
  // field in the format block is enough to have it refused.
  reinterpret_cast<WAVEFORMATEX*>(first->pbFormat)->wBitsPerSample = 24;
  EXPECT_EQ(config->SetFormat(first), E_FAIL);
  EXPECT_EQ(pin_->QueryAccept(first), S_FALSE);

  // Types handed out by the pin belong to the caller. The format block is freed first because its
  // address is stored in the structure.
  for (AM_MEDIA_TYPE* t : {mt, first, capsType}) {
    CoTaskMemFree(t->pbFormat);
    CoTaskMemFree(t);
  }
}

TEST_F(AudioFilterTest, FilterHandsOutThePinsConfigurationAndCategory) {
  auto fromFilter = filter_.As<IKsPropertySet>(IID_IKsPropertySet);
  auto fromPin = pin_.As<IKsPropertySet>(IID_IKsPropertySet);
  ASSERT_TRUE(fromFilter);
  ASSERT_TRUE(fromPin);
  // Equal pointers show that the filter hands out the pin's own interface and not a second
  // implementation with state of its own.
  EXPECT_EQ(fromFilter.get(), fromPin.get());
  EXPECT_TRUE(filter_.As<IAMStreamConfig>(IID_IAMStreamConfig));
  // Buffer negotiation is the exception: the filter does not pass it on, and a caller has to ask
  // the pin.
  EXPECT_FALSE(filter_.As<IAMBufferNegotiation>(IID_IAMBufferNegotiation));
  EXPECT_TRUE(pin_.As<IAMBufferNegotiation>(IID_IAMBufferNegotiation));

  GUID category{};
  DWORD returned = 0;
  ASSERT_EQ(fromFilter->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
            S_OK);
  EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
  // A GUID is 16 bytes, so the whole category was written.
  EXPECT_EQ(returned, 16u);
  DWORD support = 0;
  EXPECT_EQ(fromPin->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
  // The category can be read but not set, which the refusal of Set on the next line confirms.
  EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
  EXPECT_EQ(fromPin->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category), E_NOTIMPL);

  CLSID clsid{};
  auto persist = filter_.As<IPersist>(IID_IPersist);
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, Sdk(kClsidAudioRecorder));
}

// Uses no fixture, because class objects can be fetched without a sound server and without
// creating a filter.
TEST(AudioFilterLibrary, ClassObjectsAndUnloading) {
  ComInit com(COINIT_MULTITHREADED);
  Library& lib = Library::Get();
  ASSERT_NE(lib.module, nullptr);
  void* p = nullptr;
  EXPECT_EQ(lib.getClassObject(CLSID_NULL, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(lib.getClassObject(Sdk(kClsidAudioRecorder), IID_IBaseFilter, &p), E_NOINTERFACE);
  // Holds only if objects made by earlier tests in this process are gone, so a reference leaked
  // elsewhere can show up here as S_FALSE.
  EXPECT_EQ(lib.canUnloadNow(), S_OK);
  {
    // The inner scope drops the factory at its brace. While it lives the library must refuse to
    // unload, and afterwards it must agree again.
    ComPtr<IUnknown> factory;
    ASSERT_EQ(lib.getClassObject(Sdk(kClsidAudioRecorder), IID_IUnknown, factory.put_void()), S_OK);
    EXPECT_EQ(lib.canUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(lib.canUnloadNow(), S_OK);
  // This C++ export is checked for presence only and is never called here. The name has to match
  // exactly, so a change to the function's signature or namespace would break it.
  EXPECT_NE(Export(lib.module, "_ZN5CacamaSERKS_"), nullptr);
}

// --- registration ---------------------------------------------------------------------

std::vector<std::wstring> AudioInputDeviceNames() {
  // An empty list can mean that the category has no devices or that the enumeration could not be
  // started.
  std::vector<std::wstring> names;
  ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devices.put_void())))
    return names;
  ComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and a null enumerator. That is a success code, so a FAILED
  // test would let the loop below use a null pointer.
  if (devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.put(), 0) != S_OK) return names;
  ComPtr<IMoniker> m;
  while (monikers->Next(1, m.put(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()))) continue;
    VARIANT v;
    VariantInit(&v);
    // The name is copied before VariantClear frees the string. Devices without a readable name are
    // left out.
    if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) names.emplace_back(v.bstrVal);
    VariantClear(&v);
  }
  return names;
}

// Returns "-" when the key or value is missing, is not a string or does not fit the buffer, which
// keeps those cases apart from an empty string. A null name reads the key's default value.
std::wstring RegText(const std::wstring& key, const wchar_t* name) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return L"-";
  return buf;
}

TEST(AudioFilterRegistration, RegisterSaysHelloAndUnregisterRemovesEverything) {
  ComInit com(COINIT_APARTMENTTHREADED);
  Library& lib = Library::Get();
  ASSERT_NE(lib.module, nullptr);
  const std::wstring key = L"CLSID\\{630F6DDC-989C-4576-A15B-DC340397EC06}";
  {
    // The capture surrounds just this one call, so the output can be compared as a whole and not
    // searched.
    StdoutCapture out;
    ASSERT_EQ(lib.registerServer(), S_OK);
    EXPECT_EQ(out.Text(), "hello there");
  }
  EXPECT_EQ(RegText(key, nullptr), L"krvaudiorecorder");
  EXPECT_EQ(RegText(key + L"\\InprocServer32", nullptr), lib.path);
  EXPECT_EQ(RegText(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  auto names = AudioInputDeviceNames();
  // Exactly one entry: registering must neither miss the device category nor add the filter twice.
  EXPECT_EQ(std::count(names.begin(), names.end(), L"krvaudiorecorder"), 1);

  {
    StdoutCapture out;
    ASSERT_EQ(lib.unregisterServer(), S_OK);
    // Unregistering is silent, unlike registering.
    EXPECT_EQ(out.Text(), "");
  }
  EXPECT_EQ(RegText(key, nullptr), L"-");
  names = AudioInputDeviceNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), L"krvaudiorecorder"), 0);
}

// A registration that stopped after the class key (no filter entry) is undone completely
// by either way of unregistering.
TEST(AudioFilterRegistration, HalfFinishedRegistrationLeavesNoKeyEitherWay) {
  ComInit com(COINIT_APARTMENTTHREADED);
  Library& lib = Library::Get();
  ASSERT_NE(lib.module, nullptr);
  const std::wstring key = L"CLSID\\{630F6DDC-989C-4576-A15B-DC340397EC06}";
  // Builds the half-finished state and checks it. The assertions inside return only from the
  // lambda, so the test itself carries on after a failure here.
  auto writeClassKeyOnly = [&] {
    HKEY k = nullptr;
    // Creating the subkey also creates the missing CLSID key above it, so both levels exist for
    // the unregistering to remove.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null, hence the + 1.
    RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lib.path.c_str()),
                   static_cast<DWORD>((lib.path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    ASSERT_EQ(RegText(key + L"\\InprocServer32", nullptr), lib.path);
    // Confirms that the filter entry really is absent; otherwise the test would only repeat the
    // ordinary unregistering.
    auto names = AudioInputDeviceNames();
    ASSERT_EQ(std::count(names.begin(), names.end(), L"krvaudiorecorder"), 0);
  };

  writeClassKeyOnly();
  EXPECT_EQ(lib.unregisterServer(), S_OK);
  EXPECT_EQ(RegText(key + L"\\InprocServer32", nullptr), L"-");

  // IAMovieSetup needs a filter object, which needs the sound server.
  if (GetEnvironmentVariableW(L"PULSE_SERVER", nullptr, 0) == 0) return;
  // This test has no fixture to set the variable, so it does so itself before creating the filter.
  SetEnvironmentVariableW(L"KRVAUDIOREC_CAPTURE_INPUT", L"1");
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(lib.Create(filter), S_OK);
  auto setup = filter.As<IAMovieSetup>(IID_IAMovieSetup);
  ASSERT_TRUE(setup);
  // The first half removed the key, so the half-finished state is built again for the second way
  // of unregistering.
  writeClassKeyOnly();
  EXPECT_EQ(setup->Unregister(), S_OK);
  EXPECT_EQ(RegText(key + L"\\InprocServer32", nullptr), L"-");
}

// --- streaming ------------------------------------------------------------------------

struct SampleRecord {
  // In units of 100 ns, and meaningful only when timed is true.
  REFERENCE_TIME start = 0, end = 0;
  long length = 0;
  bool timed = false, discontinuity = false;
};

// Collects what the graph delivers. The object is a member of the fixture and not reference
// counted, so the fixture must keep it alive for as long as the grabber filter may call it.
class Grabber : public ISampleGrabberCB {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed answers: the count never reaches zero and nothing is deleted through COM. QueryInterface
  // can therefore return the pointer without adding a reference.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Runs on the thread that delivers samples while the test thread may be reading, so both
  // containers are updated under one lock. The data is copied because the sample's buffer is only
  // on loan during the call.
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* s) override {
    SampleRecord r;
    // Only S_OK counts as timed. GetTime also has a success code for a sample with a start but no
    // stop time, and such a sample is recorded as untimed.
    r.timed = s->GetTime(&r.start, &r.end) == S_OK;
    r.length = s->GetActualDataLength();
    r.discontinuity = s->IsDiscontinuity() == S_OK;
    BYTE* data = nullptr;
    std::lock_guard lock(mutex);
    // An empty sample still gets a record below but adds no bytes, so the two containers agree on
    // the total length.
    if (SUCCEEDED(s->GetPointer(&data)) && r.length > 0) bytes.insert(bytes.end(), data, data + r.length);
    samples.push_back(r);
    return S_OK;
  }
  // Not used, because the callback is installed with mode 0, which selects SampleCB.
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  // Returns a copy, so a test can examine or poll it while samples are still arriving.
  std::vector<SampleRecord> Samples() {
    std::lock_guard lock(mutex);
    return samples;
  }
  void Clear() {
    std::lock_guard lock(mutex);
    samples.clear();
    bytes.clear();
  }

  std::mutex mutex;
  std::vector<SampleRecord> samples;
  std::vector<uint8_t> bytes;
};

// Our source → sample grabber → null renderer.
class AudioFilterGraph : public AudioFilterTest {
 protected:
  void SetUp() override {
    AudioFilterTest::SetUp();
    // A skip or failed assertion in the base SetUp has only returned from that function; going on
    // would use a null filter or pin.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.put_void()),
              S_OK);
    ComPtr<IBaseFilter> grabberFilter, renderer;
    ASSERT_EQ(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabberFilter.put_void()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.put_void()),
              S_OK);
    ASSERT_EQ(graph_->AddFilter(filter_.get(), L"krvaudiorecorder"), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabberFilter.get(), L"grabber"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer.get(), L"null"), S_OK);
    auto sampleGrabber = grabberFilter.As<ISampleGrabber>(IID_ISampleGrabber);
    ASSERT_TRUE(sampleGrabber);
    // Mode 0 delivers the sample object itself, which is needed for its times and its
    // discontinuity flag. It is set before the graph can run, so the first sample is not missed.
    ASSERT_EQ(sampleGrabber->SetCallback(&grabber_, 0), S_OK);
    ASSERT_EQ(graph_->Connect(pin_.get(), PinOf(grabberFilter.get(), PINDIR_INPUT).get()), S_OK);
    ASSERT_EQ(graph_->Connect(PinOf(grabberFilter.get(), PINDIR_OUTPUT).get(),
                              PinOf(renderer.get(), PINDIR_INPUT).get()),
              S_OK);
    control_ = graph_.As<IMediaControl>(IID_IMediaControl);
    ASSERT_TRUE(control_);
  }
  // Called even when a test ended early in an assertion. It stops the delivery of samples before
  // the members they are written to are destroyed.
  void TearDown() override {
    if (control_) control_->Stop();
  }

  // Returns the first pin of that direction, or an empty pointer if there is none. The caller owns
  // the reference; in SetUp the temporaries last until Connect has returned.
  static ComPtr<IPin> PinOf(IBaseFilter* f, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> pins;
    f->EnumPins(pins.put());
    ComPtr<IPin> p;
    while (pins && pins->Next(1, p.put(), nullptr) == S_OK) {
      PIN_DIRECTION d;
      if (SUCCEEDED(p->QueryDirection(&d)) && d == dir) return p;
    }
    return {};
  }

  // Declared before the graph so that it is destroyed after it, since the grabber filter holds a
  // plain pointer to this object.
  Grabber grabber_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
};

// A looped one-second WAV of a 1 kHz tone at half scale, played on the default output.
class TonePlayer {
 public:
  TonePlayer() {
    const uint32_t rate = 48000, frames = rate;
    std::vector<int16_t> pcm(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
      // One cycle is 48 frames, with the peak of 16384 at frame 12. A second holds exactly 1000
      // cycles, so the loop joins without a jump that would disturb the measured frequency.
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(16384 * std::sin(2 * kPi * 1000.0 * i / rate));
    }
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    auto put32 = [&](uint32_t v) { wav_.insert(wav_.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    // Takes exactly four characters, without the terminator, which is why "fmt " has a trailing
    // space.
    auto putText = [&](const char* t) { wav_.insert(wav_.end(), t, t + 4); };
    putText("RIFF");
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data header make 36. With 192000 bytes of sound it is 192036.
    put32(36 + dataBytes);
    putText("WAVE");
    putText("fmt ");
    put32(16);
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    // Only the first 16 bytes are written, matching the chunk size above; cbSize is not part of a
    // plain PCM format chunk.
    wav_.insert(wav_.end(), reinterpret_cast<uint8_t*>(&f), reinterpret_cast<uint8_t*>(&f) + 16);
    putText("data");
    put32(dataBytes);
    wav_.insert(wav_.end(), reinterpret_cast<uint8_t*>(pcm.data()), reinterpret_cast<uint8_t*>(pcm.data()) + dataBytes);
    // Asynchronous playback from memory reads this buffer after the call returns, so it is a
    // member and must not change while the tone plays.
    PlaySoundW(reinterpret_cast<LPCWSTR>(wav_.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_LOOP);
  }
  // A null sound stops the playback. This happens before wav_ is freed, because members are
  // destroyed after the body.
  ~TonePlayer() { PlaySoundW(nullptr, nullptr, 0); }

 private:
  std::vector<uint8_t> wav_;
};

TEST_F(AudioFilterGraph, DeliversContiguousTimestampedPcmOfWhatIsPlayed) {
  TonePlayer tone;
  ASSERT_TRUE(SUCCEEDED(control_->Pause()));
  FILTER_STATE state;
  // VFW_S_CANT_CUE is a success code with which a live source says it is paused but has no data
  // ready, so the exact value is compared.
  EXPECT_EQ(filter_->GetState(0, &state), VFW_S_CANT_CUE);
  EXPECT_EQ(state, State_Paused);
  Sleep(200);
  EXPECT_TRUE(grabber_.Samples().empty()) << "a live source delivers nothing while paused";

  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  // The test server may hold the first packets back for a while after a stream change.
  for (int wait = 0; wait < 1000 && grabber_.Samples().empty(); ++wait) Sleep(5);
  // The wait above ends at the first sample or after roughly five seconds. Another 1.5 s is about
  // 288000 bytes, well over the 192000 required below.
  Sleep(1500);
  ASSERT_EQ(control_->Stop(), S_OK);

  std::vector<SampleRecord> samples = grabber_.Samples();
  ASSERT_GE(samples.size(), 5u);
  EXPECT_TRUE(samples[0].discontinuity);
  long total = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const SampleRecord& s = samples[i];
    // Stopping may send one empty sample. It has no duration to check and is allowed only in last
    // place.
    if (s.length == 0) {
      EXPECT_EQ(i, samples.size() - 1) << "only the stop leaves an empty sample";
      continue;
    }
    total += s.length;
    // Samples must hold whole frames, or the left channel could not be found at every fourth byte
    // later.
    EXPECT_EQ(s.length % 4, 0);
    ASSERT_TRUE(s.timed);
    // The duration follows from the byte count: 1920 bytes give 100000 units, which is 10 ms. The
    // LL constant makes the product 64-bit; in the 32-bit long of Windows even this example would
    // overflow.
    EXPECT_EQ(s.end - s.start, s.length * 10'000'000LL / 192000);
    // A sample must start exactly where the previous one ended unless it is marked as a
    // discontinuity.
    if (i > 0 && !s.discontinuity) {
      EXPECT_EQ(s.start, samples[i - 1].end) << "sample " << i;
    }
  }
  EXPECT_GE(total, 192000);

  // The tone came through: RMS of a half-scale sine and 1 kHz by zero crossings, measured
  // on the left channel of the second half of the sound. The stream starts with silence for
  // as long as the server held its first packets back.
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(grabber_.mutex);
    bytes = grabber_.bytes;
  }
  const size_t frames = bytes.size() / 4;
  auto left = [&](size_t i) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i * 4, 2);
    return v;
  };
  // Finds the first clearly audible frame. At full strength the tone already reaches 2138 one
  // frame after a zero, so 1000 separates it from silence. If all is silent, begins equals frames
  // and the next assertion fails.
  size_t begins = 0;
  while (begins < frames && std::abs(left(begins)) < 1000) ++begins;
  ASSERT_GE(frames - begins, 48000u) << "less than a second of sound";
  double sum = 0;
  size_t crossings = 0, n = 0;
  int16_t prev = 0;
  for (size_t i = begins + (frames - begins) / 2; i < frames; ++i, ++n) {
    const int16_t v = left(i);
    sum += (v / 32768.0) * (v / 32768.0);
    // Zero counts as positive, so passing through it is one sign change. The first frame is left
    // out because prev does not yet hold a sample.
    if (n > 0 && ((v < 0) != (prev < 0))) ++crossings;
    prev = v;
  }
  ASSERT_GT(n, 0u);
  // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354, so the limit of 0.25 leaves room
  // for a somewhat lower level.
  const double rms = std::sqrt(sum / n);
  // Each cycle crosses zero twice. For example, 1000 crossings in 24000 frames, which is half a
  // second, give 1000 / 2 / 0.5 = 1000 Hz.
  const double frequency = crossings / 2.0 / (n / 48000.0);
  EXPECT_GT(rms, 0.25) << "rms " << rms;
  EXPECT_NEAR(frequency, 1000.0, 15.0);
}

// Wine reports a change of the prefix's default capture device (what its audio settings
// write) to endpoint notification clients; the endpoint it then hands out is the sound
// server's default, so the stream is reopened on the same sound. The reopen must not lose
// the stream: one discontinuity, time moving forward, capture going on. (No tone here:
// Wine's PlaySound stalls when the default device changes under it; the idle null sink's
// monitor delivers silence all the same.)
TEST_F(AudioFilterGraph, DefaultDeviceChangeReopensTheStreamAndMarksOneGap) {
  constexpr wchar_t kDriverKey[] = L"Software\\Wine\\Drivers\\winepulse.drv";
  // ntdll exports this function only under Wine; on Windows the registry value below would have no
  // effect.
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) GTEST_SKIP() << "Wine's own setting";
  StdoutCapture out;
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  for (int wait = 0; wait < 1000 && grabber_.Samples().empty(); ++wait) Sleep(5);
  Sleep(500);
  // Samples up to this count came before the change, so the gap must have this index or a later
  // one.
  const size_t beforeChange = grabber_.Samples().size();
  ASSERT_GT(beforeChange, 0u);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kDriverKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t device[] = L"{00000000-0000-0000-0000-000000000001}";
  // sizeof device is in bytes and includes the terminating null, as REG_SZ wants.
  RegSetValueExW(key, L"DefaultInput", 0, REG_SZ, reinterpret_cast<const BYTE*>(device), sizeof device);
  // Wine passes the change on within a second.
  Sleep(3000);
  ASSERT_EQ(control_->Stop(), S_OK);
  // Removing the value changes the default device once more. The stream is stopped by then, so
  // this cannot add a second gap to the records.
  RegDeleteValueW(key, L"DefaultInput");
  RegCloseKey(key);
  const std::string text = out.Text();
  EXPECT_NE(text.find("krvaudiorecorder: default playback device changed, capture follows it\n"), std::string::npos)
      << text;

  const std::vector<SampleRecord> samples = grabber_.Samples();
  size_t gaps = 0, afterGap = 0;
  long bytesAfterGap = 0;
  // Starts at 1 because the first sample of a stream carries a discontinuity mark of its own,
  // which is not the gap looked for here.
  for (size_t i = 1; i < samples.size(); ++i) {
    const SampleRecord& s = samples[i];
    if (s.length == 0) continue;
    // Only an overlap or a step back is wrong here; a later start is allowed, since the reopening
    // takes time.
    EXPECT_GE(s.start, samples[i - 1].end) << "sample " << i;
    if (s.discontinuity) {
      ++gaps;
      afterGap = i;
    }
    // Index 0 is never examined, so afterGap can use 0 for "no gap yet". The sample that carries
    // the mark is counted too.
    if (afterGap) bytesAfterGap += s.length;
  }
  EXPECT_EQ(gaps, 1u);
  EXPECT_GE(afterGap, beforeChange);
  // 96000 bytes are half a second of sound.
  EXPECT_GT(bytesAfterGap, 192000 / 2) << "capture goes on after the reopen";
}

// The streaming thread reads the pin's type for every sample: it is fixed while the
// filter is not stopped.
TEST_F(AudioFilterGraph, FormatIsLockedWhileTheFilterIsActive) {
  auto config = ComPtr<IPin>(pin_).As<IAMStreamConfig>(IID_IAMStreamConfig);
  ASSERT_TRUE(config);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  ASSERT_TRUE(SUCCEEDED(control_->Pause()));
  // Even the type already in use is refused, in pause as well as in running, although the same
  // call succeeds once the filter is stopped.
  EXPECT_EQ(config->SetFormat(mt), VFW_E_NOT_STOPPED);
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_EQ(config->SetFormat(mt), VFW_E_NOT_STOPPED);
  // A null type asks for no change, so it is accepted while running. The comparison below checks
  // that the format stayed as it was.
  EXPECT_EQ(config->SetFormat(nullptr), S_OK);
  AM_MEDIA_TYPE* during = nullptr;
  ASSERT_EQ(config->GetFormat(&during), S_OK);
  EXPECT_EQ(during->cbFormat, mt->cbFormat);
  EXPECT_EQ(std::memcmp(during->pbFormat, mt->pbFormat, mt->cbFormat), 0);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(config->SetFormat(mt), S_OK);
  for (AM_MEDIA_TYPE* t : {mt, during}) {
    CoTaskMemFree(t->pbFormat);
    CoTaskMemFree(t);
  }
}

// The library's imports of the multimedia scheduler, replaced to see which thread
// registers and which reverts (Wine's own calls are stubs that succeed on any thread).
struct SchedulerCalls {
  // The replacements are plain functions called through an import slot, with no object to carry
  // state, so the records are static. The lock is needed because several threads may register.
  static inline std::mutex lock;
  static inline std::vector<DWORD> registered, reverted;
  static HANDLE WINAPI Set(LPCWSTR, LPDWORD task) {
    std::lock_guard g(lock);
    registered.push_back(GetCurrentThreadId());
    if (task) *task = 1;
    // Has to be non-null, since null is how this call reports failure.
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4B52));
  }
  static BOOL WINAPI Revert(HANDLE) {
    std::lock_guard g(lock);
    reverted.push_back(GetCurrentThreadId());
    // Succeeds on any thread, so the test must judge by the recorded thread ids and not by the
    // result.
    return TRUE;
  }
};

// Redirects one imported function of a loaded module by overwriting its slot in the import address
// table. Only calls made through this module's slot change, and they stay changed for the rest of
// the process. The replacement must have the signature and calling convention of the original.
// Returns false when the module does not import that name from that DLL.
bool PatchImport(HMODULE module, const char* dll, const char* name, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // Addresses in the headers are relative to the module's base. The table ends with a zeroed
  // descriptor, so a zero Name stops the loop.
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
    // Two parallel arrays: this one still leads to the names, while the loader has overwritten the
    // other with function addresses. Advancing both together finds the slot that belongs to a
    // name.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal has no name, and its value must not be taken for an address.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD old = 0;
      // The slot may be read-only once the module is loaded, so writing without this could fault.
      VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      // VirtualProtect fails without a place for the previous protection, so old is passed again
      // though its new value is not needed.
      VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
      return true;
    }
  }
  return false;
}

// The streaming thread registers with the scheduler when capture starts; a revert from the
// thread that stops the filter fails, so the streaming thread must revert it itself.
TEST_F(AudioFilterGraph, SchedulerRegistrationIsRevertedOnTheThreadThatMadeIt) {
  HMODULE module = Library::Get().module;
  ASSERT_TRUE(PatchImport(module, "avrt.dll", "AvSetMmThreadCharacteristicsW",
                          reinterpret_cast<void*>(&SchedulerCalls::Set)));
  ASSERT_TRUE(PatchImport(module, "avrt.dll", "AvRevertMmThreadCharacteristics",
                          reinterpret_cast<void*>(&SchedulerCalls::Revert)));
  {
    std::lock_guard g(SchedulerCalls::lock);
    // The records are static and outlast a test, so they are emptied after the patching and before
    // the run to be examined.
    SchedulerCalls::registered.clear();
    SchedulerCalls::reverted.clear();
  }
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  Sleep(200);
  ASSERT_EQ(control_->Stop(), S_OK);
  std::lock_guard g(SchedulerCalls::lock);
  // Reading the mix format registers and reverts on its own thread first; the last
  // registration is the streaming thread's.
  ASSERT_FALSE(SchedulerCalls::registered.empty());
  ASSERT_FALSE(SchedulerCalls::reverted.empty());
  const DWORD streaming = SchedulerCalls::registered.back();
  EXPECT_NE(streaming, GetCurrentThreadId());
  EXPECT_EQ(SchedulerCalls::reverted.back(), streaming);
  // The counts must match, not just the last entries: each registration made by the streaming
  // thread needs a revert on that same thread.
  EXPECT_EQ(std::count(SchedulerCalls::registered.begin(), SchedulerCalls::registered.end(), streaming),
            std::count(SchedulerCalls::reverted.begin(), SchedulerCalls::reverted.end(), streaming));
}

// Handles of this process: GetProcessHandleCount where it counts (Wine's reports 0), else
// this process's entries in the system handle list.
DWORD ProcessHandles() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  struct Entry {
    // Mirrors the system's own handle entry, so field order and widths must stay as they are. The
    // compiler's padding after access is part of the entry size.
    USHORT processId, backTraceIndex;
    UCHAR typeIndex, attributes;
    USHORT value;
    void* object;
    ULONG access;
  };
  using QueryFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryFn>(Export(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
  constexpr ULONG kSystemHandleInformation = 16;
  std::vector<uint8_t> buf(1 << 20);
  ULONG length = 0;
  // The number of handles in the system is not known beforehand and can grow between calls, so the
  // buffer doubles until the list fits. Any other status ends the loop.
  while (query(kSystemHandleInformation, buf.data(), static_cast<ULONG>(buf.size()), &length) ==
         static_cast<LONG>(0xC0000004)) {  // STATUS_INFO_LENGTH_MISMATCH
    buf.resize(buf.size() * 2);
  }
  ULONG total = 0;
  std::memcpy(&total, buf.data(), sizeof total);
  // The list begins with a 4-byte count, but the entries are aligned like pointers and so start at
  // offset 8 in a 64-bit process.
  const auto* entries = reinterpret_cast<const Entry*>(buf.data() + sizeof(void*));
  for (ULONG i = 0; i < total; ++i) {
    // The entry keeps only 16 bits of the process id, so our own id is cut to the same width
    // before comparing.
    if (entries[i].processId == static_cast<USHORT>(GetCurrentProcessId())) ++count;
  }
  return count;
}

TEST_F(AudioFilterGraph, FiftyStartStopCyclesLeakNoHandlesAndNeverHang) {
  // Shared with the worker thread without a lock: the worker writes it, and the test reads the
  // results only after the wait has shown that the thread ended.
  struct Cycles {
    IMediaControl* control;
    DWORD handlesAfter5 = 0, handlesAfter50 = 0;
    HRESULT failure = S_OK;
  } cycles{control_.get()};
  auto run = [](void* arg) -> DWORD {
    auto* c = static_cast<Cycles*>(arg);
    // Each thread must initialise COM for itself. Multithreaded, as in the fixture, puts both in
    // the same apartment, so the control pointer can be used here without marshalling.
    ComInit com(COINIT_MULTITHREADED);
    for (int i = 1; i <= 50; ++i) {
      HRESULT hr = c->control->Run();
      if (SUCCEEDED(hr)) Sleep(40);
      if (SUCCEEDED(hr)) hr = c->control->Stop();
      if (FAILED(hr)) {
        c->failure = hr;
        return 1;
      }
      // The baseline is taken after five cycles, so that handles created once and then kept do not
      // count as a leak.
      if (i == 5) c->handlesAfter5 = ProcessHandles();
      if (i == 50) c->handlesAfter50 = ProcessHandles();
    }
    return 0;
  };
  // The cycles run on their own thread so that a deadlock in Run or Stop becomes a timeout in the
  // wait below instead of hanging the test program.
  UniqueHandle thread(CreateThread(nullptr, 0, run, &cycles, 0, nullptr));
  ASSERT_TRUE(thread);
  // The sleeps add up to only 2 s, so two minutes leave plenty of room for slow starts and stops.
  ASSERT_EQ(WaitForSingleObject(thread.get(), 120000), WAIT_OBJECT_0) << "start/stop cycles hang";
  ASSERT_EQ(cycles.failure, S_OK);
  std::printf("handles after 5 cycles: %lu, after 50: %lu\n", cycles.handlesAfter5, cycles.handlesAfter50);
  ASSERT_GT(cycles.handlesAfter5, 0u);
  // Allows two handles of unrelated movement. A leak of one handle per cycle would add 45 between
  // the two readings.
  EXPECT_LE(cycles.handlesAfter50, cycles.handlesAfter5 + 2);
  EXPECT_GT(grabber_.Samples().size(), 0u);
}

// Run without the sound server (a separate ctest entry): there is no endpoint to build the
// media type from, so the filter cannot be made.
TEST(NoSoundServer, CreationFailsWithTheEndpointsResult) {
  if (GetEnvironmentVariableW(L"PULSE_SERVER", nullptr, 0) != 0) GTEST_SKIP() << "a sound server is running";
  ComInit com(COINIT_MULTITHREADED);
  Library& lib = Library::Get();
  ASSERT_NE(lib.module, nullptr);
  ComPtr<IBaseFilter> filter;
  StdoutCapture out;
  EXPECT_EQ(lib.Create(filter), kElementNotFound);
  // A failed creation must leave the caller's pointer empty.
  EXPECT_FALSE(filter);
  // The whole output is compared, so the message must appear once and carry the same code that
  // Create returned.
  EXPECT_EQ(out.Text(), "IMMDeviceEnumerator::GetDefaultAudioEndpoint failed: hr = 0x80070490\n");
  // The failed creation must not leave a reference that would keep the library in memory.
  EXPECT_EQ(lib.canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace krv::audio
