#pragma once
// DirectShow audio capture devices as the system device enumerator lists them.
#include <string>
#include <vector>

namespace krv {

struct AudioInputDevice {
  std::string friendlyName;
  std::string displayName;  // the moniker's display name; empty when it has none
};

// The devices of CLSID_AudioInputDeviceCategory in enumeration order (Windows only; empty
// when enumeration fails).
std::vector<AudioInputDevice> EnumerateAudioInputDevices();

}  // namespace krv
