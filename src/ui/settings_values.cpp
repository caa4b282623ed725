/*
 * Moves the settings dialog's values between a SettingsDialogValues struct and the SettingsStore,
 * driven by one table that pairs each key with a struct member. Reading starts from defaults and
 * lets every table row overwrite its member, so a missing or unusable entry still leaves a usable
 * value. Writing goes over the same table but skips the rows that are stored the moment they
 * change; those four go through WriteImmediateOption instead. The rest works on values in memory:
 * the recent font list, range limits and the reset of the recording page.
 */
#include "ui/settings_values.hpp"

#include <algorithm>
#include <variant>
#include <cctype>

#include "base/services.hpp"
#include "base/settings.hpp"

namespace krv {

// The position in the list is what gets stored, not the text: 4 means "Fast". Inserting or
// reordering entries would change the meaning of settings already saved, here and in the lists
// below that a key row points to.
const std::vector<std::string> kPresetItems = {"Ultra fast", "Super fast", "Very fast", "Faster",   "Fast",
                                               "Medium",     "Slow",       "Slower",    "Very slow"};
const std::vector<std::string> kQualityItems = {"Best quality", "Better quality", "Optimum quality",
                                                "Good quality", "Low quality",    "Lower quality"};
// The stored number is an index, not a rate: 6 selects "30", and a stored 30 is outside 0..8 and
// falls back to the default.
const std::vector<std::string> kFpsItems = {"1", "5", "10", "15", "20", "25", "30", "50", "60"};
const std::vector<std::string> kAudioCodecItems = {"AAC", "MP3"};
const std::vector<std::string> kTransparencyItems = {"0 (Opaque)", "1", "2", "3 (Default)", "4", "5", "6 (Transparent)"};
const std::vector<std::string> kClickSoundItems = {"Sound effect 1", "Sound effect 2", "Sound effect 3", "Sound effect 4",
                                                   "Sound effect 5"};
const std::vector<std::string> kSnapshotTypeItems = {"JPG", "PNG", "BMP"};
const std::vector<std::string> kWatermarkTypeItems = {"Don't apply any watermark", "Apply text watermark",
                                                      "Apply image watermark"};
const std::vector<std::string> kVerticalItems = {"Top", "Middle", "Bottom"};
const std::vector<std::string> kHorizontalItems = {"Left", "Center", "Right"};

namespace {

// Put before every row's key, so "Skin\\Name" ends up at the same path that WriteImmediateOption
// spells out in full.
constexpr const char* kPrefix = "Settings\\";

using V = SettingsDialogValues;
using Field = std::variant<bool V::*, int32_t V::*, std::string V::*, uint16_t V::*>;

// Every key the dialog shows, in the order "Apply Settings" writes them: the member it
// fills, the list it indexes (a stored index outside it shows the default) or the range it is
// kept in. A new setting is one row here and its member.
struct KeyRow {
  const char* key;
  // The alternative held here picks the typed store call in ReadRow and WriteRow, so the member's
  // type decides how the key is stored.
  Field field;
  const std::vector<std::string>* items = nullptr;
  int32_t min = 0, max = 0;  // a range when max > min
  bool applied = true;       // false: written the moment it changes, not by "Apply Settings"
};

// Built on the first call and shared afterwards. Rows hold pointers to the item lists above, not
// copies, so the bounds check follows a list's current length.
const std::vector<KeyRow>& KeyRows() {
  static const std::vector<KeyRow> rows = {
      {"RecVideoShowCountdown", &V::RecVideoShowCountdown},
      {"RecVideoPreset", &V::RecVideoPreset, &kPresetItems},
      {"RecVideoQuality", &V::RecVideoQuality, &kQualityItems},
      {"RecVideoFPS", &V::RecVideoFPS, &kFpsItems},
      {"RecAudio", &V::RecAudio},
      {"RecAudioSourceID", &V::RecAudioSourceID},
      {"RecAudioFixSync", &V::RecAudioFixSync},
      {"RecAudioCodec", &V::RecAudioCodec, &kAudioCodecItems},
      {"RecMicMix", &V::RecMicMix},
      {"RecMicMixDevice", &V::RecMicMixDevice},
      {"RecDesktopLevel", &V::RecDesktopLevel, nullptr, kMixLevelMin, kMixLevelMax},
      {"RecMicLevel", &V::RecMicLevel, nullptr, kMixLevelMin, kMixLevelMax},
      {"RecFileTemplate", &V::RecFileTemplate},
      {"RecordingVideoFolder", &V::RecordingVideoFolder},
      {"RecVideoMouse", &V::RecVideoMouse},
      {"RecVideoMouseHL", &V::RecVideoMouseHL},
      {"RecVideoMouseHLColor", &V::RecVideoMouseHLColor},
      {"RecVideoMouseHLTransparency", &V::RecVideoMouseHLTransparency, &kTransparencyItems},
      {"RecVideoMouseSound", &V::RecVideoMouseSound},
      {"RecVideoMouseSoundID", &V::RecVideoMouseSoundID, &kClickSoundItems},
      {"SnaphotMouse", &V::SnaphotMouse},
      {"SnapshotFileType", &V::SnapshotFileType, &kSnapshotTypeItems},
      {"SnapshotFileTemplate", &V::SnapshotFileTemplate},
      {"SnapshotFolder", &V::SnapshotFolder},
      {"WMType", &V::WMType, &kWatermarkTypeItems},
      {"WMX", &V::WMX, &kHorizontalItems},
      {"WMY", &V::WMY, &kVerticalItems},
      {"WMText", &V::WMText},
      {"WMTextFont", &V::WMTextFont},
      {"WMTextSize", &V::WMTextSize, nullptr, kWatermarkSizeMin, kWatermarkSizeMax},
      {"WMTextColor", &V::WMTextColor},
      {"WMTextBgColorUse", &V::WMTextBgColorUse},
      {"WMTextBgColor", &V::WMTextBgColor},
      {"WMPicture", &V::WMPicture},
      {"KeyRF", &V::KeyRF},
      {"KeyRA", &V::KeyRA},
      {"KeyRW", &V::KeyRW},
      {"KeyRS", &V::KeyRS},
      {"KeySF", &V::KeySF},
      {"KeySA", &V::KeySA},
      {"KeySW", &V::KeySW},
      {"KeyRP", &V::KeyRP},
      {"ShowVideoEditor", &V::ShowVideoEditor},
      {"ShowMagnifier", &V::ShowMagnifier},
      {"AutoStart", &V::AutoStart, nullptr, 0, 0, false},
      {"Language", &V::Language, nullptr, 0, 0, false},
      {"Skin\\Name", &V::SkinName, nullptr, 0, 0, false},
      {"Skin\\UseSkin", &V::UseSkin, nullptr, 0, 0, false},
  };
  return rows;
}

// A stored value of the wrong type leaves the default in place.
void ReadRow(SettingsStore& s, const KeyRow& row, V& v) {
  const std::string path = kPrefix + std::string(row.key);
  // A failed read throws before its assignment, so the member keeps its value and the loop over
  // the rows goes on. Only SettingsReadError is absorbed; other exceptions reach the caller.
  try {
    // m points to a member pointer, so v.**m is the member of v that this row names. Its present
    // value is handed over as the fallback, which is why v must already hold the defaults.
    if (auto m = std::get_if<bool V::*>(&row.field)) v.**m = s.ReadBoolean(path, v.**m);
    if (auto m = std::get_if<std::string V::*>(&row.field)) v.**m = s.ReadString(path, v.**m);
    // The cast keeps the low 16 bits: a stored 65537 becomes 1.
    if (auto m = std::get_if<uint16_t V::*>(&row.field)) v.**m = static_cast<uint16_t>(s.ReadInteger(path, v.**m));
    if (auto m = std::get_if<int32_t V::*>(&row.field)) {
      // Kept aside because the next line overwrites the member, and the index check may need to
      // put it back.
      const int32_t def = v.**m;
      v.**m = s.ReadInteger(path, def);
      if (row.items && (v.**m < 0 || v.**m >= static_cast<int32_t>(row.items->size()))) v.**m = def;
      // Unlike a bad list index, a number out of range moves to the nearest limit and not to the
      // default.
      if (row.max > row.min) v.**m = std::clamp(v.**m, row.min, row.max);
    }
  } catch (const SettingsReadError&) {
  }
}

// Ranged numbers are clamped again on the way out. List indexes are written as they are, since
// their bounds are checked on reading.
void WriteRow(SettingsStore& s, const KeyRow& row, const V& v) {
  const std::string path = kPrefix + std::string(row.key);
  if (auto m = std::get_if<bool V::*>(&row.field)) s.WriteBoolean(path, v.**m);
  if (auto m = std::get_if<std::string V::*>(&row.field)) s.WriteString(path, v.**m);
  if (auto m = std::get_if<uint16_t V::*>(&row.field)) s.WriteInteger(path, v.**m);
  if (auto m = std::get_if<int32_t V::*>(&row.field))
    s.WriteInteger(path, row.max > row.min ? std::clamp(v.**m, row.min, row.max) : v.**m);
}

}  // namespace

// The folder is joined without a separator, so it must already end in one: "D:\\Docs\\" gives
// "D:\\Docs\\Videos". All other members keep the struct's own initial values.
SettingsDialogValues DefaultDialogValues(const std::string& documentsProductFolder) {
  SettingsDialogValues v;
  v.RecordingVideoFolder = documentsProductFolder + "Videos";
  v.SnapshotFolder = documentsProductFolder + "Screenshots";
  return v;
}

SettingsDialogValues ReadDialogValues(SettingsStore& store, const std::string& documentsProductFolder) {
  SettingsDialogValues v = DefaultDialogValues(documentsProductFolder);
  for (const KeyRow& row : KeyRows()) ReadRow(store, row, v);
  return v;
}

// The names come without the "Settings\\" prefix, in table order. The list is built once, so the
// returned reference stays valid.
const std::vector<std::string>& AppliedKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const KeyRow& row : KeyRows())
      if (row.applied) k.push_back(row.key);
    return k;
  }();
  return keys;
}

void WriteDialogValues(SettingsStore& s, const SettingsDialogValues& v) {
  for (const KeyRow& row : KeyRows())
    if (row.applied) WriteRow(s, row, v);
}

// Moves the used name to the front, comparing without regard to case: Arial, Verdana with
// "VERDANA" used gives VERDANA, Arial. An empty name changes nothing.
std::vector<std::string> RecentFontsAfterUse(std::vector<std::string> recent, const std::string& used) {
  if (used.empty()) return recent;
  auto lower = [](std::string t) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 can be in a plain char.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string key = lower(used);
  std::erase_if(recent, [&](const std::string& r) { return lower(r) == key; });
  recent.insert(recent.begin(), used);
  // Cut only after the old duplicate is gone, so reusing a listed name doesn't push out another;
  // the names at the end are dropped first.
  if (recent.size() > kRecentFontsMax) recent.resize(kRecentFontsMax);
  return recent;
}

int32_t ClampWatermarkSize(int32_t size) { return std::clamp(size, kWatermarkSizeMin, kWatermarkSizeMax); }

int32_t ClampMixLevel(int32_t percent) { return std::clamp(percent, kMixLevelMin, kMixLevelMax); }

// Changes only v, not the store. Members are copied one by one so that the other pages keep their
// edits; a new recording setting needs its own line here to be reset.
void ResetRecordingPage(SettingsDialogValues& v, const std::string& documentsProductFolder) {
  const SettingsDialogValues d = DefaultDialogValues(documentsProductFolder);
  v.RecVideoShowCountdown = d.RecVideoShowCountdown;
  v.RecVideoPreset = d.RecVideoPreset;
  v.RecVideoQuality = d.RecVideoQuality;
  v.RecVideoFPS = d.RecVideoFPS;
  v.RecAudio = d.RecAudio;
  v.RecAudioCodec = d.RecAudioCodec;
  v.RecFileTemplate = d.RecFileTemplate;
  v.RecordingVideoFolder = d.RecordingVideoFolder;
  v.RecAudioFixSync = d.RecAudioFixSync;
  // The chosen microphone stays, as the chosen audio source does.
  v.RecMicMix = d.RecMicMix;
  v.RecDesktopLevel = d.RecDesktopLevel;
  v.RecMicLevel = d.RecMicLevel;
}

// Stores just the member that option names, so other edits pending in v stay unsaved.
void WriteImmediateOption(SettingsStore& s, Registry& reg, const SettingsDialogValues& v, ImmediateOption option,
                          const std::string& exePath) {
  switch (option) {
    case ImmediateOption::AutoStart:
      s.WriteBoolean("Settings\\AutoStart", v.AutoStart);
      try {
        // The quotes keep a path with spaces together as one program name, with /silent as a
        // separate argument. The flag is stored before this call, and an exception from it doesn't
        // reach the caller.
        SetAutoStart(reg, "\"" + exePath + "\" /silent", kProgramTitle, v.AutoStart);
      } catch (...) {
      }
      break;
    case ImmediateOption::Language: s.WriteString("Settings\\Language", v.Language); break;
    case ImmediateOption::SkinName: s.WriteString("Settings\\Skin\\Name", v.SkinName); break;
    case ImmediateOption::UseSkin: s.WriteBoolean("Settings\\Skin\\UseSkin", v.UseSkin); break;
  }
}

}  // namespace krv
