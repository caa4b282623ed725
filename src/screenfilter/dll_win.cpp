// krvscreenrec.dll: the COM in-process server of the "krvscreenrecorder" capture source.
#include <windows.h>
#include <dshow.h>

#include <iterator>

#include "dshow/dshow.hpp"
#include "screenfilter/screen_filter_win.hpp"

namespace {

using namespace krv;

const REGPINTYPES kPinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const dshow::PinSetup kPins[] = {{screen::kPinName, true, false, false, false, kPinTypes, 1}};
// MERIT_DO_NOT_USE keeps DirectShow's automatic graph building from choosing this filter; programs
// find it through the video input device category or by its CLSID.
const dshow::FilterSetup kSetup = {&screen::CLSID_KrvScreenRecorder, screen::kFilterName, MERIT_DO_NOT_USE,
                                   &CLSID_VideoInputDeviceCategory, kPins, 1, 2};
const dshow::ClassTemplate kClasses[] = {
    {screen::kFilterName, &screen::CLSID_KrvScreenRecorder, &screen::ScreenFilter::Create, &kSetup}};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  dshow::OnDllMain(instance, reason);
  // Process attach comes before any call to the exported functions, so the class table is in place
  // when COM asks for a class object. The array has static storage and lasts as long as the module
  // stays loaded.
  if (reason == DLL_PROCESS_ATTACH) dshow::SetClassTable(kClasses);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) { return dshow::GetClassObject(clsid, riid, ppv); }
STDAPI DllCanUnloadNow() { return dshow::CanUnloadNow(); }
STDAPI DllRegisterServer() { return dshow::RegisterServer(true); }
STDAPI DllUnregisterServer() { return dshow::RegisterServer(false); }
