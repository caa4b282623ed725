#include "ui/audio_sources.hpp"

#include "platform/strings.hpp"

namespace krv {

std::string AudioDeviceIdFromName(const std::vector<AudioInputDevice>& devices, const std::string& name) {
  if (Trim(name).empty()) return {};
  for (const auto& d : devices)
    if (d.friendlyName == name) return d.displayName;
  return {};
}

AudioSourceList BuildAudioSourceList(const std::vector<AudioInputDevice>& devices, const std::string& storedId) {
  AudioSourceList list;
  list.entries.push_back(kDesktopAudioEntry);
  for (const auto& d : devices) {
    if (d.friendlyName == kDesktopAudioDeviceName) continue;
    const std::string id = AudioDeviceIdFromName(devices, d.friendlyName);
    list.entries.push_back(d.friendlyName + "=" + id);
    if (id == storedId) list.selected = static_cast<int>(list.entries.size()) - 1;
  }
  return list;
}

std::string AudioEntryName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::string AudioEntryId(const std::string& entry) {
  const size_t eq = entry.find('=');
  return eq == std::string::npos ? std::string() : entry.substr(eq + 1);
}

}  // namespace krv
