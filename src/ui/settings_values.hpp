#pragma once
// What the settings dialog shows and writes: every control's value with its key and default,
// the order "Apply Settings" writes them in, the "Recording" page reset and the four options
// that are written the moment they change.
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings_store.hpp"
#include "platform/registry.hpp"

namespace krv {

struct SettingsDialogValues {
  // "Recording"
  bool RecVideoShowCountdown = true;
  int32_t RecVideoPreset = 0;
  int32_t RecVideoQuality = 2;
  int32_t RecVideoFPS = 6;
  bool RecAudio = true;
  std::string RecAudioSourceID;
  bool RecAudioFixSync = true;
  int32_t RecAudioCodec = 0;
  // The microphone mixed into the desktop sound (levels in percent, 0 to 200).
  bool RecMicMix = false;
  std::string RecMicMixDevice;
  int32_t RecDesktopLevel = 100;
  int32_t RecMicLevel = 100;
  std::string RecFileTemplate = "Video_%Y%M%D_%h%m%s";
  std::string RecordingVideoFolder;
  // "Effects"
  bool RecVideoMouse = true;
  bool RecVideoMouseHL = false;
  int32_t RecVideoMouseHLColor = 3407871;
  int32_t RecVideoMouseHLTransparency = 3;
  bool RecVideoMouseSound = false;
  int32_t RecVideoMouseSoundID = 0;
  // "Screenshot"
  bool SnaphotMouse = false;
  int32_t SnapshotFileType = 0;
  std::string SnapshotFileTemplate = "Screenshot_%Y%M%D_%h%m%s";
  std::string SnapshotFolder;
  // "Watermark"
  int32_t WMType = 0;
  int32_t WMX = 0;
  int32_t WMY = 0;
  std::string WMText;
  std::string WMTextFont = "Arial";
  int32_t WMTextSize = 10;
  int32_t WMTextColor = 16777215;
  bool WMTextBgColorUse = true;
  int32_t WMTextBgColor = 0;
  std::string WMPicture;
  // "Hotkeys" (menu-shortcut codes, 16 bits)
  uint16_t KeyRF = 24646, KeyRA = 24641, KeyRW = 24663, KeyRS = 8304, KeySF = 49222, KeySA = 49217, KeySW = 49239, KeyRP = 8305;
  // "Program"
  bool ShowVideoEditor = true;
  bool ShowMagnifier = true;
  // Written at once when changed.
  bool AutoStart = true;
  std::string Language = "English";
  std::string SkinName = "Ruby Graphite";
  bool UseSkin = true;

  bool operator==(const SettingsDialogValues&) const = default;
};

// Item lists of the drop-down lists, in index order.
extern const std::vector<std::string> kPresetItems, kQualityItems, kFpsItems, kAudioCodecItems, kTransparencyItems,
    kClickSoundItems, kSnapshotTypeItems, kWatermarkTypeItems, kVerticalItems, kHorizontalItems;
inline constexpr int32_t kWatermarkSizeMin = 6, kWatermarkSizeMax = 80;
inline constexpr int32_t kMixLevelMin = 0, kMixLevelMax = 200;

// The dialog's defaults; the folders are `documentsProductFolder` + "Videos" / "Screenshots".
SettingsDialogValues DefaultDialogValues(const std::string& documentsProductFolder);

// Reads every key with its default. A stored value of the wrong type, or a list index that
// names no item, shows that control's default, so the dialog always opens and "Apply
// Settings" writes a value the program can read back.
SettingsDialogValues ReadDialogValues(SettingsStore& store, const std::string& documentsProductFolder);

// "Apply Settings": the 39 keys in their fixed order (not the four immediate options).
void WriteDialogValues(SettingsStore& store, const SettingsDialogValues& v);
// The keys WriteDialogValues writes, in order (without the "Settings\" prefix).
const std::vector<std::string>& AppliedKeys();

// "Reset to default settings": the "Recording" page back to its defaults, the audio source
// kept (the list selects the stored device again).
void ResetRecordingPage(SettingsDialogValues& v, const std::string& documentsProductFolder);

// The options written at once.
enum class ImmediateOption { AutoStart, Language, SkinName, UseSkin };
// Writes the option's key; for AutoStart also the Run entry ("\"exe\" /silent" under the
// program title). A failing registry is swallowed.
void WriteImmediateOption(SettingsStore& store, Registry& reg, const SettingsDialogValues& v, ImmediateOption option,
                          const std::string& exePath);

// The font list's recently used names after `used` was applied: it moves to the front, a name
// is listed once whatever its case, and at most ten are kept.
inline constexpr size_t kRecentFontsMax = 10;
std::vector<std::string> RecentFontsAfterUse(std::vector<std::string> recent, const std::string& used);

// Watermark size as the spin field keeps it.
int32_t ClampWatermarkSize(int32_t size);
// A mix level field keeps 0 to 200 %.
int32_t ClampMixLevel(int32_t percent);

}  // namespace krv
