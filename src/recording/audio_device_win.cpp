/*
 * Lists the audio input devices that have a display name and looks a stored id up in that list,
 * enumerated afresh on every call.
 */
#include "recording/audio_device_win.hpp"

#include "platform/audio_devices.hpp"
#include "recording/encoder_command.hpp"

namespace krv {

std::vector<std::string> AudioInputDisplayNames() {
  std::vector<std::string> names;
  for (auto& d : EnumerateAudioInputDevices())
    if (!d.displayName.empty()) names.push_back(std::move(d.displayName));
  return names;
}

bool AudioDeviceExists(const std::string& id) {
  const std::string trimmed = TrimBlanks(id);
  // A blank id is answered without enumerating devices.
  if (trimmed.empty()) return false;
  for (const auto& name : AudioInputDisplayNames())
    if (name == trimmed) return true;
  return false;
}

}  // namespace krv
