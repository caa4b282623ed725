/*
 * Lists the system's audio capture devices by walking one DirectShow category moniker by moniker
 * and reading two strings from each. A failed step before the walk gives an empty list; a failed
 * read inside it leaves that string empty.
 */
#include <windows.h>
#include <dshow.h>

#include "platform/audio_devices.hpp"
#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"

namespace krv {

std::vector<AudioInputDevice> EnumerateAudioInputDevices() {
  std::vector<AudioInputDevice> devices;
  // Declared ahead of the ComPtrs so that it is destroyed last: their Release calls must run
  // before CoUninitialize.
  ComInit com(COINIT_APARTMENTTHREADED);
  ComPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devEnum.put_void())))
    return devices;
  ComPtr<IEnumMoniker> monikers;
  // S_FALSE: the category is empty.
  if (devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.put(), 0) != S_OK || !monikers)
    return devices;
  ComPtr<IMoniker> m;
  // put() releases the previous moniker before Next stores another.
  while (monikers->Next(1, m.put(), nullptr) == S_OK) {
    AudioInputDevice d;
    LPOLESTR name = nullptr;
    if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &name)) && name) {
      d.displayName = Narrow(name);
      CoTaskMemFree(name);
    }
    ComPtr<IPropertyBag> bag;
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()))) {
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal) d.friendlyName = Narrow(v.bstrVal);
      VariantClear(&v);
    }
    devices.push_back(std::move(d));
  }
  return devices;
}

}  // namespace krv
