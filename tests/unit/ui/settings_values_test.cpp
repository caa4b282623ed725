/*
 * Checks the path of the settings dialog's values between the controls, the XML file and the
 * recorder. ReadDialogValues turns a store into control values, WriteDialogValues saves the
 * applied ones, and WriteImmediateOption saves a single option at once, with AutoStart also going
 * to the registry. LoadSettings then reads the same file as a recording would, which ties the
 * dialog's list positions to the values used for recording. The remaining tests cover the size
 * limits, the reset of one page and the list of recent fonts, none of which needs a file.
 */
#include "ui/settings_values.hpp"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "base/services.hpp"
#include "base/settings.hpp"
#include "base/temp_dir.hpp"

namespace krv {
namespace {

// The trailing backslash matters: the expected default folders are this text with Videos or
// Screenshots appended directly.
constexpr const char* kDocs = "C:\\Users\\me\\Documents\\Korvane Screen Recorder\\";

// The three helpers work on the same file name, so a test can write through the store and inspect
// the raw XML, or write raw XML and read it through the store.
class DialogSettings : public TempDir {
 protected:
  SettingsStore Store() { return SettingsStore(Path("KorvaneScreenRec.xml")); }
  // Replaces the whole file. The body is inserted as it stands, so a caller must pass well-formed
  // elements with special characters already escaped.
  void WriteXml(const std::string& body) {
    WriteFile("KorvaneScreenRec.xml",
              "<?xml version=\"1.0\"?>\n<Configuration><Settings>" + body + "</Settings></Configuration>\n");
  }
  // Element names under <Settings>, in file order.
  std::vector<std::string> StoredKeys() {
    // Parses the file with pugixml instead of the store, so the check does not depend on the code
    // under test. If the file cannot be loaded, the document stays empty and so does the returned
    // list.
    pugi::xml_document doc;
    doc.load_file(Path("KorvaneScreenRec.xml").c_str());
    std::vector<std::string> keys;
    for (auto n : doc.child("Configuration").child("Settings").children()) keys.push_back(n.name());
    return keys;
  }
};

TEST_F(DialogSettings, EmptyStoreShowsTheDefaults) {
  auto store = Store();
  const SettingsDialogValues v = ReadDialogValues(store, kDocs);
  EXPECT_TRUE(v.RecVideoShowCountdown);
  // List fields hold a position, not a text. Looking the position up in its item list checks that
  // both still belong together, which a bare number would not show if the list were reordered.
  EXPECT_EQ(kPresetItems[v.RecVideoPreset], "Ultra fast");
  EXPECT_EQ(kQualityItems[v.RecVideoQuality], "Optimum quality");
  EXPECT_EQ(kFpsItems[v.RecVideoFPS], "30");
  EXPECT_TRUE(v.RecAudio);
  EXPECT_EQ(v.RecAudioSourceID, "");
  EXPECT_EQ(kAudioCodecItems[v.RecAudioCodec], "AAC");
  EXPECT_TRUE(v.RecAudioFixSync);
  EXPECT_EQ(v.RecFileTemplate, "Video_%Y%M%D_%h%m%s");
  EXPECT_EQ(v.RecordingVideoFolder, std::string(kDocs) + "Videos");
  EXPECT_EQ(v.SnapshotFolder, std::string(kDocs) + "Screenshots");
  EXPECT_TRUE(v.RecVideoMouse);
  EXPECT_FALSE(v.RecVideoMouseHL);
  EXPECT_EQ(v.RecVideoMouseHLColor, 3407871);
  EXPECT_EQ(kTransparencyItems[v.RecVideoMouseHLTransparency], "3 (Default)");
  EXPECT_FALSE(v.RecVideoMouseSound);
  EXPECT_EQ(kSnapshotTypeItems[v.SnapshotFileType], "JPG");
  EXPECT_EQ(v.SnapshotFileTemplate, "Screenshot_%Y%M%D_%h%m%s");
  EXPECT_EQ(kWatermarkTypeItems[v.WMType], "Don't apply any watermark");
  // The dialog's own defaults differ from those used for recording.
  EXPECT_EQ(v.WMText, "");
  EXPECT_EQ(v.WMTextSize, 10);
  EXPECT_EQ(v.WMTextFont, "Arial");
  EXPECT_EQ(v.WMTextColor, 16777215);
  EXPECT_TRUE(v.WMTextBgColorUse);
  EXPECT_EQ(v.WMTextBgColor, 0);
  EXPECT_EQ((std::vector<uint16_t>{v.KeyRF, v.KeyRA, v.KeyRW, v.KeyRS, v.KeySF, v.KeySA, v.KeySW, v.KeyRP}),
            (std::vector<uint16_t>{24646, 24641, 24663, 8304, 49222, 49217, 49239, 8305}));
  EXPECT_TRUE(v.AutoStart);
  EXPECT_TRUE(v.ShowVideoEditor);
  EXPECT_TRUE(v.ShowMagnifier);
  EXPECT_EQ(v.Language, "English");
  EXPECT_EQ(v.SkinName, "Ruby Graphite");
  EXPECT_TRUE(v.UseSkin);
  // Reading writes nothing.
  EXPECT_FALSE(std::filesystem::exists(Path("KorvaneScreenRec.xml")));
}

// Gives the applied fields values away from their defaults, so a field that is not saved or not
// read back shows up as a difference. Language, skin and AutoStart keep their defaults because the
// Apply step does not write them.
SettingsDialogValues Changed() {
  SettingsDialogValues v = DefaultDialogValues("D:\\x\\");
  v.RecVideoShowCountdown = false;
  v.RecVideoPreset = 8;
  v.RecVideoQuality = 4;
  v.RecVideoFPS = 2;
  v.RecAudio = false;
  v.RecAudioSourceID = "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{1}";
  v.RecAudioFixSync = false;
  v.RecAudioCodec = 1;
  v.RecMicMix = true;
  // Quotes and the ampersand here, and the angle brackets in the file template below, must survive
  // escaping in XML and come back unchanged.
  v.RecMicMixDevice = "Microphone (USB Audio) \"A\" & B";
  // 0 and 200 are the two ends of the level range, so both must be stored without being altered.
  v.RecDesktopLevel = 0;
  v.RecMicLevel = 200;
  v.RecFileTemplate = "Clip %Y <&> \"q\"";
  v.RecordingVideoFolder = "D:\\Vids & Co";
  v.RecVideoMouse = false;
  v.RecVideoMouseHL = true;
  v.RecVideoMouseHLColor = 255;
  v.RecVideoMouseHLTransparency = 6;
  v.RecVideoMouseSound = true;
  v.RecVideoMouseSoundID = 4;
  v.SnaphotMouse = true;
  v.SnapshotFileType = 1;
  v.SnapshotFileTemplate = "Shot_%s";
  v.SnapshotFolder = "D:\\Shots";
  v.WMType = 1;
  v.WMX = 2;
  v.WMY = 1;
  v.WMText = "Mine";
  v.WMTextFont = "Tahoma";
  v.WMTextSize = 80;
  v.WMTextColor = 0x123456;
  v.WMTextBgColorUse = false;
  v.WMTextBgColor = 0xABCDEF;
  v.WMPicture = "D:\\logo.png";
  // Flipping the Shift bit 0x2000 turns the default 0x6046, Shift+Ctrl+F, into 0x4046, Ctrl+F.
  v.KeyRF = 0x6046 ^ 0x2000;
  v.KeyRA = 0x8041;
  v.KeyRW = 0x7B;
  v.KeyRS = 0xE070;
  v.KeySF = 0x4031;
  v.KeySA = 0x2032;
  v.KeySW = 0xC033;
  v.KeyRP = 0x2071;
  v.ShowVideoEditor = false;
  v.ShowMagnifier = false;
  return v;
}

TEST_F(DialogSettings, ApplyWritesEveryControlInItsOrderAndReadsBack) {
  const SettingsDialogValues v = Changed();
  {
    // The writing store ends with this block, so the checks below use the file and a newly opened
    // store.
    auto store = Store();
    WriteDialogValues(store, v);
  }
  EXPECT_EQ(StoredKeys(), AppliedKeys());
  // The comparison above uses AppliedKeys on one side, so a key missing from both the list and the
  // writer would pass it. The fixed count catches that.
  ASSERT_EQ(AppliedKeys().size(), 44u);
  auto store = Store();
  SettingsDialogValues back = ReadDialogValues(store, kDocs);
  // The four immediate options are not part of "Apply Settings".
  EXPECT_EQ(back.AutoStart, SettingsDialogValues{}.AutoStart);
  back.AutoStart = v.AutoStart;
  EXPECT_EQ(back, v);
}

TEST_F(DialogSettings, WhatTheDialogAppliesIsWhatTheNextRecordingLoads) {
  SettingsDialogValues v = DefaultDialogValues(kDocs);
  // The dialog stores positions and the recorder needs values: position 2 in the frame rate list
  // must load as 10, and watermark column 2 with row 2 as the right and bottom edges less a margin
  // of 10.
  v.RecVideoFPS = 2;       // "10"
  v.RecVideoQuality = 4;   // "Low quality"
  v.WMType = 1;
  v.WMX = 2;
  v.WMY = 2;
  {
    auto store = Store();
    WriteDialogValues(store, v);
  }
  auto store = Store();
  LoadedSettings s;
  // The lambda answers the font file lookup with a fixed name, so the result does not depend on
  // installed fonts.
  EXPECT_EQ(LoadSettings(store, s, [](const std::string&) { return "arial.ttf"; }, kDocs), "");
  EXPECT_EQ(s.FrameRate, 10);
  EXPECT_EQ(s.RecVideoQuality, 4);
  EXPECT_EQ(s.WatermarkPosition, " x=w-tw-10: y=h-th-10");
  EXPECT_EQ(s.WMText, "");  // once the page was saved, its empty text and size 10 are used
  EXPECT_EQ(s.WatermarkFontSize, "10");
}

TEST_F(DialogSettings, UnreadableValuesShowTheControlDefaults) {
  // Mixes text where a number belongs with numbers just outside their lists, such as transparency
  // 7 where 6 is still accepted. Those fall back to the control's default, but the text size is
  // clamped instead: 200 becomes 80, not the default 10.
  WriteXml("<RecVideoFPS>fast</RecVideoFPS><RecVideoQuality>6</RecVideoQuality><RecVideoPreset>-1</RecVideoPreset>"
           "<RecAudio>maybe</RecAudio><WMTextSize>200</WMTextSize><WMX>3</WMX><KeyRF>x</KeyRF>"
           "<RecVideoMouseHLTransparency>7</RecVideoMouseHLTransparency><ShowMagnifier>n</ShowMagnifier>"
           "<SnapshotFileType>2</SnapshotFileType>");
  auto store = Store();
  const SettingsDialogValues v = ReadDialogValues(store, kDocs);
  EXPECT_EQ(v.RecVideoFPS, 6);
  EXPECT_EQ(v.RecVideoQuality, 2);
  EXPECT_EQ(v.RecVideoPreset, 0);
  EXPECT_TRUE(v.RecAudio);
  EXPECT_EQ(v.WMTextSize, 80);
  EXPECT_EQ(v.WMX, 0);
  EXPECT_EQ(v.KeyRF, 24646);
  EXPECT_EQ(v.RecVideoMouseHLTransparency, 3);
  // Good values next to bad ones are still read.
  EXPECT_FALSE(v.ShowMagnifier);
  EXPECT_EQ(v.SnapshotFileType, 2);
}

TEST_F(DialogSettings, MicrophoneMixKeysDefaultAndKeepTheirLevelsInRange) {
  {
    auto store = Store();
    const SettingsDialogValues v = ReadDialogValues(store, kDocs);
    EXPECT_FALSE(v.RecMicMix);
    EXPECT_EQ(v.RecMicMixDevice, "");
    EXPECT_EQ(v.RecDesktopLevel, 100);
    EXPECT_EQ(v.RecMicLevel, 100);
  }
  // Both levels lie outside 0 to 200 on opposite sides: 250 must become 200 and -5 must become 0.
  WriteXml("<RecMicMix>True</RecMicMix><RecMicMixDevice>Mic</RecMicMixDevice><RecDesktopLevel>250</RecDesktopLevel>"
           "<RecMicLevel>-5</RecMicLevel>");
  auto store = Store();
  const SettingsDialogValues v = ReadDialogValues(store, kDocs);
  EXPECT_TRUE(v.RecMicMix);
  EXPECT_EQ(v.RecMicMixDevice, "Mic");
  EXPECT_EQ(v.RecDesktopLevel, 200);
  EXPECT_EQ(v.RecMicLevel, 0);
  LoadedSettings s;
  // The recorder's loader has to limit the same file in the same way, or the dialog would show a
  // level other than the one recorded with.
  EXPECT_EQ(LoadSettings(store, s, [](const std::string&) { return "arial.ttf"; }, kDocs), "");
  EXPECT_TRUE(s.RecMicMix);
  EXPECT_EQ(s.RecMicMixDevice, "Mic");
  EXPECT_EQ(s.RecDesktopLevel, 200);
  EXPECT_EQ(s.RecMicLevel, 0);
}

TEST(WatermarkSize, SpinFieldKeepsSixToEighty) {
  // The first element spells out std::pair because the loop deduces the list's type from it; the
  // bare braces after it give no type.
  for (auto [in, out] : {std::pair{5, 6}, {6, 6}, {80, 80}, {81, 80}, {-3, 6}}) EXPECT_EQ(ClampWatermarkSize(in), out);
}

TEST(ResetRecordingPage, OnlyTheRecordingPageReturnsToItsDefaults) {
  // Starting from changed values makes both sides visible: what the reset restores and what it
  // leaves alone.
  SettingsDialogValues v = Changed();
  ResetRecordingPage(v, kDocs);
  const SettingsDialogValues d = DefaultDialogValues(kDocs);
  EXPECT_EQ(v.RecVideoShowCountdown, d.RecVideoShowCountdown);
  EXPECT_EQ(v.RecVideoPreset, 0);
  EXPECT_EQ(v.RecVideoQuality, 2);
  EXPECT_EQ(v.RecVideoFPS, 6);
  EXPECT_TRUE(v.RecAudio);
  EXPECT_EQ(v.RecAudioCodec, 0);
  EXPECT_TRUE(v.RecAudioFixSync);
  EXPECT_EQ(v.RecFileTemplate, "Video_%Y%M%D_%h%m%s");
  EXPECT_EQ(v.RecordingVideoFolder, std::string(kDocs) + "Videos");
  // The stored device is shown again; the other pages keep their edits.
  SettingsDialogValues rest = Changed();
  EXPECT_EQ(v.RecAudioSourceID, rest.RecAudioSourceID);
  ResetRecordingPage(rest, kDocs);
  EXPECT_EQ(v, rest);
  // One field each from the hotkeys, the watermark and the snapshots stands for the pages that the
  // reset must not touch.
  EXPECT_EQ(v.KeyRF, Changed().KeyRF);
  EXPECT_EQ(v.WMText, "Mine");
  EXPECT_EQ(v.SnapshotFolder, "D:\\Shots");
}

TEST_F(DialogSettings, ImmediateOptionsWriteOnlyTheirOwnKey) {
  MemoryRegistry reg;
  // This entry creates the Run key, which AutoStart needs in order to register the program, and
  // later shows that another program's value is left alone.
  reg.WriteString(RegRoot::CurrentUser, kRunKey, "Other", "x.exe");
  SettingsDialogValues v;
  v.Language = "Deutsch";
  v.SkinName = "Windows";
  v.UseSkin = false;
  v.AutoStart = true;
  struct Case {
    ImmediateOption option;
    std::vector<std::string> keysAfter;
  } cases[] = {{ImmediateOption::Language, {"Language"}},
               {ImmediateOption::SkinName, {"Language", "Skin"}},
               {ImmediateOption::UseSkin, {"Language", "Skin"}},
               {ImmediateOption::AutoStart, {"Language", "Skin", "AutoStart"}}};
  // The rows build on each other because the file is kept between rounds, so each list includes
  // the keys written earlier. Saving UseSkin adds no element of its own, yet the switch reads back
  // as false below. StoredKeys runs while the store is still open, so the write must have reached
  // the file by then.
  for (const auto& c : cases) {
    auto store = Store();
    WriteImmediateOption(store, reg, v, c.option, "C:\\Program Files\\K\\KorvaneScreenRec.exe");
    EXPECT_EQ(StoredKeys(), c.keysAfter);
  }
  auto store = Store();
  const SettingsDialogValues back = ReadDialogValues(store, kDocs);
  EXPECT_EQ(back.Language, "Deutsch");
  EXPECT_EQ(back.SkinName, "Windows");
  EXPECT_FALSE(back.UseSkin);
  // The program path contains a space, so the registered command must keep it in quotes, apart
  // from the /silent argument.
  EXPECT_EQ(reg.ReadString(RegRoot::CurrentUser, kRunKey, kProgramTitle),
            "\"C:\\Program Files\\K\\KorvaneScreenRec.exe\" /silent");

  v.AutoStart = false;
  WriteImmediateOption(store, reg, v, ImmediateOption::AutoStart, "C:\\K.exe");
  // The fallback passed here is true, the opposite of the expected value, so a missing key would
  // fail the check.
  EXPECT_FALSE(Store().ReadBoolean("Settings\\AutoStart", true));
  EXPECT_FALSE(reg.ReadString(RegRoot::CurrentUser, kRunKey, kProgramTitle));
  EXPECT_EQ(reg.ReadString(RegRoot::CurrentUser, kRunKey, "Other"), "x.exe");
}

TEST_F(DialogSettings, AutoStartWithoutARunKeyStillStoresTheChoice) {
  MemoryRegistry reg;
  SettingsDialogValues v;
  v.AutoStart = true;
  auto store = Store();
  // Without a Run key the choice still goes to the file, and the call must not create the key in
  // the registry.
  WriteImmediateOption(store, reg, v, ImmediateOption::AutoStart, "C:\\K.exe");
  EXPECT_TRUE(Store().ReadBoolean("Settings\\AutoStart", false));
  EXPECT_FALSE(reg.KeyExists(RegRoot::CurrentUser, kRunKey));
}

TEST(RecentFonts, UsedNameMovesToTheFrontOnceAndTenAreKept) {
  using V = std::vector<std::string>;
  // A name that is used again moves instead of appearing twice, and the newest spelling wins:
  // TAHOMA replaces Tahoma. An empty name leaves the list as it was. With ten names stored, F11
  // goes to the front and F10, the last one, drops out.
  struct Case {
    const char* name;
    V before;
    std::string used;
    V after;
  } cases[] = {
      {"first use", {}, "Arial", {"Arial"}},
      {"moves to the front", {"Arial", "Tahoma", "Verdana"}, "Verdana", {"Verdana", "Arial", "Tahoma"}},
      {"another case is the same name", {"Arial", "Tahoma"}, "TAHOMA", {"TAHOMA", "Arial"}},
      {"nothing used", {"Arial"}, "", {"Arial"}},
      {"the eleventh drops the oldest",
       {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"},
       "F11",
       {"F11", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RecentFontsAfterUse(c.before, c.used), c.after) << c.name;
}

}  // namespace
}  // namespace krv
