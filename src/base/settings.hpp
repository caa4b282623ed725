#pragma once
// The in-memory settings that the recording engine, screenshots and the display menu use,
// derived from the store by LoadSettings.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings_store.hpp"

namespace krv {

inline constexpr const char* kProgramTitle = "Korvane Screen Recorder";
inline constexpr const char* kProgramVersion = "2.26.0810";

struct LoadedSettings {
  // Mouse
  bool RecVideoMouse = true;
  bool RecVideoMouseHL = false;
  int32_t RecVideoMouseHLColor = 3407871;
  int HighlightAlpha = 140;
  int HighlightRed = 0xFF, HighlightGreen = 0xFF, HighlightBlue = 0x33;
  bool RecVideoMouseSound = false;
  int ClickSoundNumber = 1;
  // Recording
  bool RecAudioFixSync = true;
  bool RecVideoShowCountdown = true;
  int32_t RecVideoPreset = 0;
  int32_t RecVideoQuality = 2;
  int FrameRate = 30;
  bool RecAudio = true;
  int32_t RecAudioCodec = 0;
  // The microphone mixed into the desktop sound; levels in percent (0 to 200).
  bool RecMicMix = false;
  std::string RecMicMixDevice;
  int RecDesktopLevel = 100;
  int RecMicLevel = 100;
  std::string VideoFolder;
  // Watermark
  int32_t WatermarkType = 0;
  std::string WMText;
  std::string WMTextFont = "Arial";
  std::string WatermarkFontFile;  // full path; empty when no font file exists
  std::string WatermarkFontSize = "20";
  std::string WMPicture;
  std::string WatermarkMargin = "10";
  std::string WatermarkPosition;
  std::string WatermarkTextColor = "FFFFFF";
  std::string WatermarkBoxColor = "000000";
  bool WMTextBgColorUse = true;
  // Screenshots
  bool SnaphotMouse = false;
  std::string SnapshotExtension = "jpg";
  std::string SnapshotFolder;
  // Program
  int32_t DefaultDisplay = 0;
  bool ShowVideoEditor = true;
  bool ShowMagnifier = true;
  // Stored folders that were refused (see IsUsableFolderPath); the defaults stand in for them.
  std::vector<std::string> RefusedFolders;
};

// A stored folder the program may hand to the encoder and the shell: no character Windows
// forbids in a path (a double quote would end the encoder's quoted argument and start options
// of its own), a colon only after a drive letter. "\\?\" may lead a long path.
bool IsUsableFolderPath(std::string_view path);

// "Open ... Folder": the stored folder, or the default when the stored one is refused; opened
// only when it is a directory (a program file there would run).
struct FolderToOpen {
  std::string path;
  bool refused = false;  // the stored folder was refused
  bool open = false;     // `path` is a directory
};
FolderToOpen ChooseFolderToOpen(const std::string& stored, const std::string& defaultFolder,
                                const std::function<bool(const std::string&)>& isDirectory);

// Font family name -> the full path of its font file, or of one that stands in; empty when
// there is none.
using FontFileLookup = std::function<std::string(const std::string& family)>;

// Reads the keys in their fixed order into `s`. A value of the wrong type ends the reading
// at that key (the values read so far stay) and the error is returned; nullptr-free success
// returns an empty string.
std::string LoadSettings(SettingsStore& store, LoadedSettings& s, const FontFileLookup& lookupFont,
                         const std::string& documentsProductFolder);

// Six upper-case hex digits red, green, blue of a 0x00BBGGRR colour.
std::string ColorToHex(int32_t color);

// " x=w-tw-10: y=h-th-10" style position of the watermark for the encoder's filters.
std::string WatermarkPositionExpression(int32_t type, int32_t wmx, int32_t wmy, const std::string& margin);

// The documents folder + "\Korvane Screen Recorder\", or the executable's folder when the
// documents folder is unknown; always ends with a backslash.
std::string DocumentsProductFolder(const std::string& exeFolder, const std::string* documentsFolder);

// The recordings and screenshots folders that `foreign` refuses (another user's profile, in a
// file copied from an administrator's) become this user's defaults; one "Inf - " log line each.
std::vector<std::string> ResetForeignFolders(SettingsStore& store, const std::function<bool(const std::string&)>& foreign,
                                             const std::string& documentsProductFolder);

// The visual style to apply: "Settings\Skin\Name" (default "Ruby Graphite"), or "Windows" when
// "Settings\Skin\UseSkin" is off; unreadable values give the defaults.
std::string ChosenSkinName(SettingsStore& store);

}  // namespace krv
