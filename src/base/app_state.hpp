#pragma once
// Process-wide values of the program, owned by the main window and used on the UI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "base/settings.hpp"
#include "base/settings_store.hpp"
#include "platform/registry.hpp"
#include "base/capture_selection.hpp"
#include "base/activities.hpp"

namespace krv {

// BusyState values.
enum : uint8_t {
  kBusyIdle = 0,
  kBusyRecording = 2,
  kBusyScreenshot = 3,
  kBusyAreaForRecording = 4,
  kBusyAreaForScreenshot = 5,
  kBusyWindowForRecording = 6,
  kBusyWindowForScreenshot = 7,
  kBusyVideoCut = 8,
  kBusyResizing = 9,
};

// Captions and prefixes refreshed by TranslateStrings.
struct RuntimeWords {
  std::string Rec = "REC:", Size = "Size:", Fps = "FPS:", Pause = "Pause", Play = "Play",
              NoChange = "No change", Select = "Select", Cancel = "Cancel", Capture = "Capture",
              Mute = "Mute", Unmute = "Unmute";
};

inline constexpr const char* kProgramRegistryKey = "\\Software\\Korvane Screen Recorder";

struct AppState {
  // What runs now; BusyState is derived from it.
  ActivityOwner Activities;
  uint8_t BusyState() const { return Activities.BusyState(); }
  bool ExitRequested = false;
  std::string LastSavedFile;
  std::string CurrentVideoFile;
  std::string EditorStartFile;
  std::string ExeFolder;  // with trailing backslash
  std::string CurrentLanguage = "English";
  LoadedSettings Settings;
  RuntimeWords Words;
  int SelectedDisplay = 0;
  TCaptureSelection CaptureSelection;

  std::unique_ptr<SettingsStore> Store;
  std::unique_ptr<Registry> Reg;
};

}  // namespace krv
