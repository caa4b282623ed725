#pragma once
// DirectShow audio capture devices, identified by their moniker display names.
#include <string>
#include <vector>

namespace krv {

// Display names of the audio input devices (CLSID_AudioInputDeviceCategory), in the order
// the system device enumerator lists them.
std::vector<std::string> AudioInputDisplayNames();

// True when the trimmed id names a present device exactly (case-sensitive).
bool AudioDeviceExists(const std::string& id);

}  // namespace krv
