#include "recording/audio_device_win.hpp"

#include <windows.h>
#include <dshow.h>

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"
#include "recording/encoder_command.hpp"

namespace krv {

std::vector<std::string> AudioInputDisplayNames() {
  std::vector<std::string> names;
  ComInit com(COINIT_APARTMENTTHREADED);
  ComPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devEnum.put_void())))
    return names;
  ComPtr<IEnumMoniker> monikers;
  // S_FALSE: the category is empty.
  if (devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.put(), 0) != S_OK || !monikers)
    return names;
  ComPtr<IMoniker> m;
  while (monikers->Next(1, m.put(), nullptr) == S_OK) {
    LPOLESTR name = nullptr;
    if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &name)) && name) {
      names.push_back(Narrow(name));
      CoTaskMemFree(name);
    }
  }
  return names;
}

bool AudioDeviceExists(const std::string& id) {
  const std::string trimmed = TrimBlanks(id);
  if (trimmed.empty()) return false;
  for (const auto& name : AudioInputDisplayNames())
    if (name == trimmed) return true;
  return false;
}

}  // namespace krv
