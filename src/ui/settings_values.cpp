#include "ui/settings_values.hpp"

#include <algorithm>

#include "base/services.hpp"
#include "base/settings.hpp"

namespace krv {

const std::vector<std::string> kPresetItems = {"Ultra fast", "Super fast", "Very fast", "Faster",   "Fast",
                                               "Medium",     "Slow",       "Slower",    "Very slow"};
const std::vector<std::string> kQualityItems = {"Best quality", "Better quality", "Optimum quality",
                                                "Good quality", "Low quality",    "Lower quality"};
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

constexpr const char* kPrefix = "Settings\\";

// Reads one key; a value of the wrong type leaves the default in place.
class Reader {
 public:
  explicit Reader(SettingsStore& s) : s_(s) {}
  void Bool(const char* key, bool& v) {
    try {
      v = s_.ReadBoolean(kPrefix + std::string(key), v);
    } catch (const SettingsReadError&) {
    }
  }
  void Int(const char* key, int32_t& v) {
    try {
      v = s_.ReadInteger(kPrefix + std::string(key), v);
    } catch (const SettingsReadError&) {
    }
  }
  // A list index outside the list shows the default item.
  void Index(const char* key, int32_t& v, const std::vector<std::string>& items) {
    const int32_t def = v;
    Int(key, v);
    if (v < 0 || v >= static_cast<int32_t>(items.size())) v = def;
  }
  void Key(const char* key, uint16_t& v) {
    int32_t code = v;
    Int(key, code);
    v = static_cast<uint16_t>(code);
  }
  void Str(const char* key, std::string& v) {
    try {
      v = s_.ReadString(kPrefix + std::string(key), v);
    } catch (const SettingsReadError&) {
    }
  }

 private:
  SettingsStore& s_;
};

}  // namespace

int32_t ClampWatermarkSize(int32_t size) { return std::clamp(size, kWatermarkSizeMin, kWatermarkSizeMax); }

int32_t ClampMixLevel(int32_t percent) { return std::clamp(percent, 0, 200); }

SettingsDialogValues DefaultDialogValues(const std::string& documentsProductFolder) {
  SettingsDialogValues v;
  v.RecordingVideoFolder = documentsProductFolder + "Videos";
  v.SnapshotFolder = documentsProductFolder + "Screenshots";
  return v;
}

SettingsDialogValues ReadDialogValues(SettingsStore& store, const std::string& documentsProductFolder) {
  SettingsDialogValues v = DefaultDialogValues(documentsProductFolder);
  Reader r(store);
  r.Bool("RecVideoShowCountdown", v.RecVideoShowCountdown);
  r.Index("RecVideoPreset", v.RecVideoPreset, kPresetItems);
  r.Index("RecVideoQuality", v.RecVideoQuality, kQualityItems);
  r.Index("RecVideoFPS", v.RecVideoFPS, kFpsItems);
  r.Bool("RecAudio", v.RecAudio);
  r.Index("RecAudioCodec", v.RecAudioCodec, kAudioCodecItems);
  r.Str("RecFileTemplate", v.RecFileTemplate);
  r.Str("RecordingVideoFolder", v.RecordingVideoFolder);
  r.Str("RecAudioSourceID", v.RecAudioSourceID);
  r.Bool("RecAudioFixSync", v.RecAudioFixSync);
  r.Bool("RecMicMix", v.RecMicMix);
  r.Str("RecMicMixDevice", v.RecMicMixDevice);
  r.Int("RecDesktopLevel", v.RecDesktopLevel);
  r.Int("RecMicLevel", v.RecMicLevel);
  v.RecDesktopLevel = ClampMixLevel(v.RecDesktopLevel);
  v.RecMicLevel = ClampMixLevel(v.RecMicLevel);
  r.Bool("RecVideoMouse", v.RecVideoMouse);
  r.Bool("RecVideoMouseHL", v.RecVideoMouseHL);
  r.Int("RecVideoMouseHLColor", v.RecVideoMouseHLColor);
  r.Index("RecVideoMouseHLTransparency", v.RecVideoMouseHLTransparency, kTransparencyItems);
  r.Bool("RecVideoMouseSound", v.RecVideoMouseSound);
  r.Index("RecVideoMouseSoundID", v.RecVideoMouseSoundID, kClickSoundItems);
  r.Bool("SnaphotMouse", v.SnaphotMouse);
  r.Index("SnapshotFileType", v.SnapshotFileType, kSnapshotTypeItems);
  r.Str("SnapshotFileTemplate", v.SnapshotFileTemplate);
  r.Str("SnapshotFolder", v.SnapshotFolder);
  r.Index("WMType", v.WMType, kWatermarkTypeItems);
  r.Index("WMX", v.WMX, kHorizontalItems);
  r.Index("WMY", v.WMY, kVerticalItems);
  r.Str("WMText", v.WMText);
  r.Str("WMTextFont", v.WMTextFont);
  r.Int("WMTextSize", v.WMTextSize);
  v.WMTextSize = ClampWatermarkSize(v.WMTextSize);
  r.Int("WMTextColor", v.WMTextColor);
  r.Int("WMTextBgColor", v.WMTextBgColor);
  r.Str("WMPicture", v.WMPicture);
  r.Bool("WMTextBgColorUse", v.WMTextBgColorUse);
  r.Key("KeyRF", v.KeyRF);
  r.Key("KeyRA", v.KeyRA);
  r.Key("KeyRW", v.KeyRW);
  r.Key("KeyRS", v.KeyRS);
  r.Key("KeySF", v.KeySF);
  r.Key("KeySA", v.KeySA);
  r.Key("KeySW", v.KeySW);
  r.Key("KeyRP", v.KeyRP);
  r.Bool("AutoStart", v.AutoStart);
  r.Bool("ShowVideoEditor", v.ShowVideoEditor);
  r.Bool("ShowMagnifier", v.ShowMagnifier);
  r.Str("Language", v.Language);
  r.Str("Skin\\Name", v.SkinName);
  r.Bool("Skin\\UseSkin", v.UseSkin);
  return v;
}

const std::vector<std::string>& AppliedKeys() {
  static const std::vector<std::string> keys = {
      "RecVideoShowCountdown", "RecVideoPreset", "RecVideoQuality", "RecVideoFPS", "RecAudio", "RecAudioSourceID",
      "RecAudioFixSync", "RecAudioCodec", "RecMicMix", "RecMicMixDevice", "RecDesktopLevel", "RecMicLevel", "RecFileTemplate", "RecordingVideoFolder", "RecVideoMouse",
      "RecVideoMouseHL", "RecVideoMouseHLColor", "RecVideoMouseHLTransparency", "RecVideoMouseSound",
      "RecVideoMouseSoundID", "SnaphotMouse", "SnapshotFileType", "SnapshotFileTemplate", "SnapshotFolder", "WMType",
      "WMX", "WMY", "WMText", "WMTextFont", "WMTextSize", "WMTextColor", "WMTextBgColorUse", "WMTextBgColor",
      "WMPicture", "KeyRF", "KeyRA", "KeyRW", "KeyRS", "KeySF", "KeySA", "KeySW", "KeyRP", "ShowVideoEditor", "ShowMagnifier"};
  return keys;
}

void WriteDialogValues(SettingsStore& s, const SettingsDialogValues& v) {
  auto b = [&](const char* key, bool value) { s.WriteBoolean(kPrefix + std::string(key), value); };
  auto i = [&](const char* key, int32_t value) { s.WriteInteger(kPrefix + std::string(key), value); };
  auto t = [&](const char* key, const std::string& value) { s.WriteString(kPrefix + std::string(key), value); };
  b("RecVideoShowCountdown", v.RecVideoShowCountdown);
  i("RecVideoPreset", v.RecVideoPreset);
  i("RecVideoQuality", v.RecVideoQuality);
  i("RecVideoFPS", v.RecVideoFPS);
  b("RecAudio", v.RecAudio);
  t("RecAudioSourceID", v.RecAudioSourceID);
  b("RecAudioFixSync", v.RecAudioFixSync);
  i("RecAudioCodec", v.RecAudioCodec);
  b("RecMicMix", v.RecMicMix);
  t("RecMicMixDevice", v.RecMicMixDevice);
  i("RecDesktopLevel", ClampMixLevel(v.RecDesktopLevel));
  i("RecMicLevel", ClampMixLevel(v.RecMicLevel));
  t("RecFileTemplate", v.RecFileTemplate);
  t("RecordingVideoFolder", v.RecordingVideoFolder);
  b("RecVideoMouse", v.RecVideoMouse);
  b("RecVideoMouseHL", v.RecVideoMouseHL);
  i("RecVideoMouseHLColor", v.RecVideoMouseHLColor);
  i("RecVideoMouseHLTransparency", v.RecVideoMouseHLTransparency);
  b("RecVideoMouseSound", v.RecVideoMouseSound);
  i("RecVideoMouseSoundID", v.RecVideoMouseSoundID);
  b("SnaphotMouse", v.SnaphotMouse);
  i("SnapshotFileType", v.SnapshotFileType);
  t("SnapshotFileTemplate", v.SnapshotFileTemplate);
  t("SnapshotFolder", v.SnapshotFolder);
  i("WMType", v.WMType);
  i("WMX", v.WMX);
  i("WMY", v.WMY);
  t("WMText", v.WMText);
  t("WMTextFont", v.WMTextFont);
  i("WMTextSize", ClampWatermarkSize(v.WMTextSize));
  i("WMTextColor", v.WMTextColor);
  b("WMTextBgColorUse", v.WMTextBgColorUse);
  i("WMTextBgColor", v.WMTextBgColor);
  t("WMPicture", v.WMPicture);
  for (const auto& [key, code] : {std::pair{"KeyRF", v.KeyRF}, {"KeyRA", v.KeyRA}, {"KeyRW", v.KeyRW},
                                  {"KeyRS", v.KeyRS}, {"KeySF", v.KeySF}, {"KeySA", v.KeySA}, {"KeySW", v.KeySW}, {"KeyRP", v.KeyRP}})
    i(key, code);
  b("ShowVideoEditor", v.ShowVideoEditor);
  b("ShowMagnifier", v.ShowMagnifier);
}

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

void WriteImmediateOption(SettingsStore& s, Registry& reg, const SettingsDialogValues& v, ImmediateOption option,
                          const std::string& exePath) {
  switch (option) {
    case ImmediateOption::AutoStart:
      s.WriteBoolean("Settings\\AutoStart", v.AutoStart);
      try {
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
