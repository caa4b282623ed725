// Entry points of krvaudiorec.dll: one COM class, the "krvaudiorecorder" audio capture
// source, registered in the audio input device category.
#include <windows.h>
#include <dshow.h>
#include <uuids.h>

#include <array>
#include <cstring>
#include <string>

#include "audiofilter/loopback_win.hpp"
#include "audiofilter/registration.hpp"
#include "audiofilter/vcam_win.hpp"
#include "dshow/module.hpp"
#include "platform/handles_win.hpp"

namespace krv::audio {
namespace {

// The identifier is copied byte by byte into a GUID once, on first call. Being a function-local
// static, it is ready even when the tables below ask for its address while they are themselves
// being initialised, and that address stays the same for the life of the module.
const GUID& FilterClsid() {
  static const GUID clsid = [] {
    GUID g;
    std::memcpy(&g, &kClsidAudioRecorder, sizeof g);
    return g;
  }();
  return clsid;
}

const REGPINTYPES kPinTypes = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};

const dshow::PinSetup kPinSetup = {L"Output", true, false, false, false, &kPinTypes, 1};

// MERIT_DO_NOT_USE keeps the graph builder from picking this filter by itself when it connects
// pins; an application has to ask for it.
const dshow::FilterSetup kFilterSetup = {&FilterClsid(), kFilterName, MERIT_DO_NOT_USE,
                                         &CLSID_AudioInputDeviceCategory, &kPinSetup, 1, 1};

const std::array<dshow::ClassTemplate, 1> kClassTable = {{
    {kFilterName, &FilterClsid(), &CVCam::CreateInstance, &kFilterSetup},
}};

HRESULT LastErrorResult() {
  const DWORD code = GetLastError();
  // HRESULT_FROM_WIN32(0) is S_OK, so a zero code has to become E_FAIL. Code 5, for example,
  // becomes 0x80070005.
  return code ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

// Carries out the single steps that RunRegistration calls. State passes between them:
// RegisterComClass needs the path_ that ReadModulePath stored, and both RegisterFilter and
// UnregisterFilter go through mapper_, so CreateFilterMapper must have succeeded before either.
// The mapper is a COM object and has to be released before UninitializeCom.
class FilterRegistration : public RegistrationSteps {
 public:
  HResult ReadModulePath() override {
    path_ = dshow::ModulePath();
    return path_.empty() ? LastErrorResult() : S_OK;
  }
  HResult InitializeCom() override { return CoInitialize(nullptr); }
  HResult RegisterComClass() override { return dshow::RegisterComClass(FilterClsid(), kFilterName, path_, L"Both"); }
  HResult CreateFilterMapper() override {
    return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                            mapper_.put_void());
  }
  HResult RegisterFilter() override {
    REGFILTERPINS pin{};
    pin.strName = const_cast<LPWSTR>(L"Output");
    pin.bRendered = FALSE;
    pin.bOutput = TRUE;
    pin.bZero = FALSE;
    pin.bMany = FALSE;
    pin.clsConnectsToFilter = &CLSID_NULL;
    pin.strConnectsToPin = nullptr;
    pin.nMediaTypes = 1;
    pin.lpMediaType = &kPinTypes;
    REGFILTER2 filter{};
    // Version 1 says that the union in REGFILTER2 holds cPins and rgPins, the REGFILTERPINS form
    // filled in above.
    filter.dwVersion = 1;
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins = 1;
    filter.rgPins = &pin;
    IMoniker* moniker = nullptr;
    // With no instance name the mapper files the entry under the class identifier;
    // UnregisterFilter passes null as well and so finds the same entry. The moniker handed back is
    // owned here and is not needed.
    const HRESULT hr = mapper_->RegisterFilter(FilterClsid(), kFilterName, &moniker, &CLSID_AudioInputDeviceCategory,
                                               nullptr, &filter);
    if (moniker) moniker->Release();
    return hr;
  }
  HResult UnregisterFilter() override {
    return mapper_->UnregisterFilter(&CLSID_AudioInputDeviceCategory, nullptr, FilterClsid());
  }
  void ReleaseFilterMapper() override { mapper_.reset(); }
  HResult RemoveComClass() override { return dshow::UnregisterComClass(FilterClsid()); }
  void FreeUnusedLibraries() override { CoFreeUnusedLibraries(); }
  void UninitializeCom() override { CoUninitialize(); }

 private:
  std::wstring path_;
  ComPtr<IFilterMapper2> mapper_;
};

}  // namespace
}  // namespace krv::audio

// An empty class the library has always exported; its assignment does nothing.
class __declspec(dllexport) Cacam {
 public:
  Cacam& operator=(const Cacam&);
};

Cacam& Cacam::operator=(const Cacam&) { return *this; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The class table is installed before the module code sees the attach, and once per process;
  // thread notifications skip it.
  if (reason == DLL_PROCESS_ATTACH) krv::dshow::SetClassTable(krv::audio::kClassTable);
  krv::dshow::OnDllMain(instance, reason);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) { return krv::dshow::GetClassObject(clsid, riid, ppv); }

STDAPI DllCanUnloadNow() { return krv::dshow::CanUnloadNow(); }

STDAPI DllRegisterServer() {
  krv::audio::WriteStdout("hello there");
  krv::audio::FilterRegistration steps;
  return krv::audio::RunRegistration(steps, true);
}

STDAPI DllUnregisterServer() {
  krv::audio::FilterRegistration steps;
  return krv::audio::RunRegistration(steps, false);
}
