/*
 * Turns the enumerated audio inputs into "name=ID" lines for a settings list and takes such lines
 * apart again. BuildAudioSourceList looks up each ID by friendly name, and BuildMicrophoneChoices
 * works on its finished list instead of on the devices, so both lists can come from one
 * enumeration.
 */
#include "ui/audio_sources.hpp"

#include <algorithm>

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
    // The lookup returns the first match, so two devices that share a friendly name both get the
    // first one's ID.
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

MicrophoneChoices BuildMicrophoneChoices(const AudioSourceList& list, const std::string& storedName) {
  MicrophoneChoices c;
  for (const auto& entry : list.entries) {
    if (entry == kDesktopAudioEntry) continue;
    const std::string name = AudioEntryName(entry);
    if (name.empty() || std::find(c.names.begin(), c.names.end(), name) != c.names.end()) continue;
    c.names.push_back(name);
  }
  if (storedName.empty()) return c;
  const auto it = std::find(c.names.begin(), c.names.end(), storedName);
  // Appended when missing, so the search below finds it: names {A, B} with a stored C become {A,
  // B, C}, and selected is 2.
  if (it == c.names.end()) c.names.push_back(storedName);
  c.selected = static_cast<int>(std::find(c.names.begin(), c.names.end(), storedName) - c.names.begin());
  return c;
}

}  // namespace krv
