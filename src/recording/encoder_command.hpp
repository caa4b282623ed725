#pragma once
// The encoder's recording command line and the small text operations it is made of.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"

namespace krv {

struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Name of the encoder executable, with its leading backslash (joined to the addon folder).
std::string EncoderFileName();

// x264 speed preset and constant rate factor for the stored indexes; an index the tables do
// not hold (only possible by editing the settings file) gives the default entry.
std::string PresetName(int32_t index);
std::string QualityValue(int32_t index);

// Blanks and control characters removed at both ends.
std::string TrimBlanks(const std::string& text);

// Turns free text into something usable as a file name (entities decoded, reserved
// characters replaced or dropped, control characters inside it replaced by "_").
std::string CleanFileName(const std::string& text);

// Longest path the program's files may have, in UTF-16 units (MAX_PATH less its terminator).
inline constexpr size_t kMaxPathLength = 259;
// Room kept for the names the program derives from a file's name: a free name's "_999", a
// recording's ".partN", ".parts.txt" and ".joining", a cut's "_edit", a screenshot's ".tmp".
inline constexpr size_t kDerivedNameRoom = 16;
// Length of UTF-8 text in UTF-16 units, as Windows counts a path.
size_t Utf16Length(std::string_view utf8);
// How long a name (without "." + extension) in `folder` may be so that the full path, and the
// paths derived from it, fit; at least 1.
size_t FileNameRoom(const std::string& folder, const std::string& extension);
// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (any case, with any extension): devices, not files.
bool IsReservedDeviceName(std::string_view name);

// "%Y %M %D %h %m %s" expanded with `now`, cleaned, trimmed, dots and blanks dropped at the
// end, cut to `room` UTF-16 units (see FileNameRoom), "_" put before a device name, "." +
// extension appended.
std::string ExpandFileTemplate(const std::string& tmpl, const std::string& extension, const LocalDateTime& now,
                               size_t room = kMaxPathLength);

inline constexpr const char* kFontsRegistryKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

struct FontFileChoice {
  std::string file;  // full path of a font file that exists; empty when there is none
  std::string note;  // log line when another font stands in or none exists; empty otherwise
};

// The font file of a family. Fonts installed for one user (per-user key, full paths) come
// before the machine's (file names in `fontsFolder`, or full paths as Wine registers them).
// When the family has no file that exists, the first common family that has one stands in.
FontFileChoice LookupFontFile(Registry& reg, const std::string& family, const std::string& fontsFolder,
                              const std::function<bool(const std::string&)>& fileExists);

// A font file path as drawtext's fontfile value inside the double-quoted -filter_complex
// argument: C:\Windows\Fonts\arial.ttf becomes C\\:/Windows/Fonts/arial.ttf.
std::string FilterFontPath(const std::string& path);

// The audio device as the encoder's dshow input names it: the stored moniker display name
// when that device is present, else the desktop-audio filter; ":" becomes "_".
// Our desktop-audio source, the audio device when none other is chosen.
inline constexpr char kDesktopAudioSource[] = "krvaudiorecorder";
std::string ResolveAudioDeviceId(const std::string& trimmedId, bool deviceExists);

// Watermark text as the drawtext filter's quoted text value inside the double-quoted
// -filter_complex argument. Any text appears literally (an apostrophe shows as a backtick).
std::string QuoteDrawtextText(const std::string& text);

struct RecorderCommandInputs {
  std::string addonFolder;      // without trailing backslash
  std::string encoderFileName;  // "\..."
  int frameRate = 30;
  int32_t width = 0, height = 0;
  bool recAudio = true;
  int32_t audioCodec = 0;  // 0 AAC, 1 MP3
  std::string audioDeviceId;  // resolved, used when recAudio
  int32_t preset = 0, quality = 2;
  // Watermark: 0 none, 1 text, 2 image (only when the picture exists).
  int32_t watermarkType = 0;
  std::string watermarkText;
  std::string fontFile;  // full path
  std::string fontSize = "20", textColor = "FFFFFF", boxColor = "000000";
  bool boxUse = true;
  std::string picture;  // image watermark path, quotes removed
  std::string position;
  std::string outputFile;
};

// The drawtext or overlay option (" -filter_complex ..."), empty for type 0.
std::string WatermarkOption(const RecorderCommandInputs& in);

// The whole command line, pieces in their fixed order.
std::string BuildRecorderCommandLine(const RecorderCommandInputs& in);

}  // namespace krv
