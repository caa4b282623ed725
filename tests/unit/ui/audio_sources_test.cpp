/*
 * Checks the list of audio sources, stored as "name=id" strings with the desktop entry first, and
 * the lookups built on it. BuildAudioSourceList makes the strings and picks the stored ID,
 * AudioEntryName and AudioEntryId take them apart, and BuildMicrophoneChoices reduces the list to
 * device names. The tests share one device table whose duplicate name shows where matching by name
 * and by ID differ.
 */
#include "ui/audio_sources.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

// Two microphones share a name but not an ID, and the second device is the one the list must leave
// out.
const std::vector<AudioInputDevice> kDevices = {
    {"Microphone (USB)", "@device:cm:{33D9A762}\\wave:{A}"},
    {"krvaudiorecorder", "@device:sw:{33D9A762}\\{krv}"},
    {"Line In", "@device:cm:{33D9A762}\\wave:{B}"},
    {"Microphone (USB)", "@device:cm:{33D9A762}\\wave:{C}"},
};

// IDs are filled in by name, so both microphones get {A} and a stored {C} finds nothing. The last
// matching entry wins and no match gives 0. An empty stored ID matches the desktop entry, unless a
// later entry also has an empty ID, as "Old card" does.
TEST(AudioSourceList, DesktopFirstOurDeviceSkippedStoredIdSelected) {
  struct Case {
    const char* what;
    std::vector<AudioInputDevice> devices;
    std::string storedId;
    std::vector<std::string> entries;
    int selected;
  } cases[] = {
      {"no devices", {}, "", {"Desktop audio (what you hear)="}, 0},
      {"empty id selects the desktop entry",
       kDevices,
       "",
       {"Desktop audio (what you hear)=", "Microphone (USB)=@device:cm:{33D9A762}\\wave:{A}",
        "Line In=@device:cm:{33D9A762}\\wave:{B}", "Microphone (USB)=@device:cm:{33D9A762}\\wave:{A}"},
       0},
      {"present device", kDevices, "@device:cm:{33D9A762}\\wave:{B}", {}, 2},
      // Both microphones carry the first one's ID: the last entry with it wins.
      {"duplicate name selects the last", kDevices, "@device:cm:{33D9A762}\\wave:{A}", {}, 3},
      {"second duplicate's own id is never listed", kDevices, "@device:cm:{33D9A762}\\wave:{C}", {}, 0},
      {"unplugged device", kDevices, "@device:cm:{gone}", {}, 0},
      {"our own device's id", kDevices, "@device:sw:{33D9A762}\\{krv}", {}, 0},
      {"ids compare exactly", kDevices, "@device:cm:{33d9a762}\\wave:{b}", {}, 0},
      {"a device without a display name matches the empty id",
       {{"Old card", ""}, {"Line In", "x"}},
       "",
       {"Desktop audio (what you hear)=", "Old card=", "Line In=x"},
       1},
  };
  for (const auto& c : cases) {
    const AudioSourceList list = BuildAudioSourceList(c.devices, c.storedId);
    // Cases with no expected entries check only the selection and the first entry.
    if (!c.entries.empty()) {
      EXPECT_EQ(list.entries, c.entries) << c.what;
    }
    EXPECT_EQ(list.selected, c.selected) << c.what;
    EXPECT_EQ(list.entries.front(), "Desktop audio (what you hear)=") << c.what;
  }
}

// The name is compared as it stands, so a trailing space or other case finds nothing. For the
// shared name the first device's ID is returned.
TEST(AudioDeviceIdFromName, FirstExactNameOrEmpty) {
  struct Case {
    const char* name;
    const char* id;
  } cases[] = {
      {"Microphone (USB)", "@device:cm:{33D9A762}\\wave:{A}"},
      {"Line In", "@device:cm:{33D9A762}\\wave:{B}"},
      {"line in", ""},
      {"Line In ", ""},
      {"", ""},
      {"   ", ""},
      {"Nothing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioDeviceIdFromName(kDevices, c.name), c.id) << c.name;
  // A blank friendly name is never looked up, even when a device carries it.
  EXPECT_EQ(AudioDeviceIdFromName({{" ", "id"}}, " "), "");
}

TEST(AudioEntry, SplitsAtTheFirstEquals) {
  EXPECT_EQ(AudioEntryName("Desktop audio (what you hear)="), "Desktop audio (what you hear)");
  EXPECT_EQ(AudioEntryId("Desktop audio (what you hear)="), "");
  // An ID may itself contain an equals sign, so only the first one separates; a later split would
  // cut into the ID.
  EXPECT_EQ(AudioEntryName("Mic=@device:cm:{x}\\a=b"), "Mic");
  EXPECT_EQ(AudioEntryId("Mic=@device:cm:{x}\\a=b"), "@device:cm:{x}\\a=b");
  EXPECT_EQ(AudioEntryId("no separator"), "");
}

}  // namespace
}  // namespace krv

namespace krv {
namespace {

// Names are listed once, so the two microphones become one choice. The selection counts within
// these names, not the source list: "Line In" is 1 here but 2 there. Nothing stored gives -1, and
// a stored name that is not listed is appended and selected, so an unplugged device is not lost.
TEST(MicrophoneChoices, TheDevicesWithoutTheDesktopEntryAndTheStoredOneKept) {
  const AudioSourceList list = BuildAudioSourceList(kDevices, "");
  struct Case {
    const char* what;
    std::string stored;
    std::vector<std::string> names;
    int selected;
  } cases[] = {
      {"nothing chosen", "", {"Microphone (USB)", "Line In"}, -1},
      {"a listed device", "Line In", {"Microphone (USB)", "Line In"}, 1},
      {"an unplugged device stays", "Headset", {"Microphone (USB)", "Line In", "Headset"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MicrophoneChoices m = BuildMicrophoneChoices(list, c.stored);
    EXPECT_EQ(m.names, c.names);
    EXPECT_EQ(m.selected, c.selected);
  }
}

}  // namespace
}  // namespace krv
