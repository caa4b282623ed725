#pragma once
// The settings dialog's audio source list: "name=ID" entries, the desktop entry first, our
// own desktop-audio device never listed, the stored ID selected again.
#include <string>
#include <vector>

#include "platform/audio_devices.hpp"

namespace krv {

inline constexpr const char* kDesktopAudioEntry = "Desktop audio (what you hear)=";
inline constexpr const char* kDesktopAudioDeviceName = "krvaudiorecorder";

// The ID of the first device whose friendly name is exactly `name`; empty for an empty or
// blank name, an unknown name or a device without a display name.
std::string AudioDeviceIdFromName(const std::vector<AudioInputDevice>& devices, const std::string& name);

struct AudioSourceList {
  std::vector<std::string> entries;
  int selected = 0;
};

// PopulateAudioSources' list over one enumeration; a later entry with the stored ID wins.
AudioSourceList BuildAudioSourceList(const std::vector<AudioInputDevice>& devices, const std::string& storedId);

// The microphones to mix in: the names of the list's devices without the desktop entry, each
// once. A stored name that is not there now (the device is unplugged) stays listed, so that
// opening the dialog does not lose the choice; `selected` is its index or -1.
struct MicrophoneChoices {
  std::vector<std::string> names;
  int selected = -1;
};
MicrophoneChoices BuildMicrophoneChoices(const AudioSourceList& list, const std::string& storedName);

// The parts of an entry split at its first "=".
std::string AudioEntryName(const std::string& entry);
std::string AudioEntryId(const std::string& entry);

}  // namespace krv
