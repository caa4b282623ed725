/*
 * Checks the way of the settings between the XML file and the program. SettingsStore reads and
 * writes single values by paths such as Settings\RecVideoFPS, and LoadSettings turns them into a
 * LoadedSettings, checking ranges and working out colours, watermark positions and folders. Later
 * tests cover what must not get lost: the bytes of a damaged file, changes saved by another store
 * on the same file, and values whose save failed. The fixtures build on TempDir, and a second
 * store on the same path is used to see what really reached the disk.
 */
#include "base/settings.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/settings_store.hpp"
#include "temp_dir.hpp"

namespace krv {
namespace {

// Fixture for tests that write a settings body, load it and look at the result. WriteXml replaces
// the whole file, so a test can call it repeatedly, while a LoadedSettings passed to Load again
// keeps its earlier values as the starting point.
class SettingsFile : public TempDir {
 protected:
  // Gives a new store at each call, so a value read through it comes from the file and not from
  // the memory of an earlier store.
  SettingsStore Store() { return SettingsStore(Path("KorvaneScreenRec.xml")); }
  void WriteXml(const std::string& settingsBody) {
    WriteFile("KorvaneScreenRec.xml", "<?xml version=\"1.0\"?>\n<Configuration><Settings>" + settingsBody +
                                          "</Settings></Configuration>\n");
  }
  // Returns the error text of LoadSettings, empty on success. The font lookup is a simple rule,
  // Arial to arial.ttf and any other name plus .ttf, so no installed font matters.
  std::string Load(LoadedSettings& s) {
    auto store = Store();
    return LoadSettings(store, s, [](const std::string& f) { return f == "Arial" ? "arial.ttf" : f + ".ttf"; },
                        "C:\\Users\\me\\Documents\\Korvane Screen Recorder\\");
  }
};

TEST_F(SettingsFile, NoFileGivesTheDefaults) {
  LoadedSettings s;
  // A missing file is no error: the text is empty and the defaults stand.
  EXPECT_EQ(Load(s), "");
  EXPECT_EQ(s.FrameRate, 30);
  EXPECT_EQ(s.RecVideoPreset, 0);
  EXPECT_EQ(s.RecVideoQuality, 2);
  EXPECT_TRUE(s.RecAudio);
  EXPECT_EQ(s.RecAudioCodec, 0);
  EXPECT_TRUE(s.RecVideoShowCountdown);
  EXPECT_EQ(s.WatermarkType, 0);
  EXPECT_EQ(s.WatermarkPosition, "");
  EXPECT_TRUE(s.ShowVideoEditor);
  EXPECT_EQ(s.WMText, kProgramTitle);
  EXPECT_EQ(s.WatermarkFontSize, "20");
  EXPECT_EQ(s.WatermarkFontFile, "arial.ttf");
  EXPECT_EQ(s.HighlightAlpha, 140);
  EXPECT_EQ(s.ClickSoundNumber, 1);
  EXPECT_EQ(s.VideoFolder, "C:\\Users\\me\\Documents\\Korvane Screen Recorder\\Videos");
  EXPECT_EQ(s.SnapshotFolder, "C:\\Users\\me\\Documents\\Korvane Screen Recorder\\Screenshots");
  EXPECT_EQ(s.SnapshotExtension, "jpg");
  EXPECT_FALSE(std::filesystem::exists(Path("KorvaneScreenRec.xml"))) << "reading must not create the file";
}

TEST_F(SettingsFile, BooleanWordsInAnyCase) {
  struct Case {
    const char* stored;
    bool expected;
  } cases[] = {{"TRUE", true}, {"yes", true}, {"Y", true}, {"y", true},
               {"false", false}, {"No", false}, {"n", false}, {" N ", false}};
  for (const auto& c : cases) {
    WriteXml(std::string("<RecAudio>") + c.stored + "</RecAudio>");
    // The fallback is the opposite of the expected value, so a word that was not recognised and
    // fell back would fail the test. The entry with blanks around N shows that they are ignored.
    EXPECT_EQ(Store().ReadBoolean("Settings\\RecAudio", !c.expected), c.expected) << c.stored;
  }
}

TEST_F(SettingsFile, WrongTypedValueFailsTheReadAndStopsLoadSettings) {
  WriteXml("<RecVideoPreset>3</RecVideoPreset><RecVideoQuality>best</RecVideoQuality><RecVideoFPS>8</RecVideoFPS>");
  // A value that is present but of the wrong type throws; the fallback 2 is for an absent value.
  EXPECT_THROW(Store().ReadInteger("Settings\\RecVideoQuality", 2), SettingsReadError);
  WriteXml("<RecAudio>maybe</RecAudio>");
  EXPECT_THROW(Store().ReadBoolean("Settings\\RecAudio", true), SettingsReadError);

  WriteXml("<RecVideoPreset>3</RecVideoPreset><RecVideoQuality>best</RecVideoQuality><RecVideoFPS>8</RecVideoFPS>");
  LoadedSettings s;
  EXPECT_NE(Load(s), "");
  EXPECT_EQ(s.RecVideoPreset, 3) << "keys before the bad one are loaded";
  // Index 8 would have given 60, so 30 proves that loading stopped at the quality.
  EXPECT_EQ(s.FrameRate, 30) << "keys after the bad one are not";
}

TEST_F(SettingsFile, OutOfRangeIndexesKeepThePreviousValue) {
  // Both indexes lie just outside or beyond their lists: 9 is one past the last frame rate used
  // here, index 8.
  WriteXml("<RecVideoFPS>9</RecVideoFPS><RecVideoMouseHLTransparency>7</RecVideoMouseHLTransparency>");
  LoadedSettings s;
  Load(s);
  EXPECT_EQ(s.FrameRate, 30);
  EXPECT_EQ(s.HighlightAlpha, 140);
  // The same LoadedSettings is loaded again, so from here on the previous value is 60 and no
  // longer the default 30. The index -1 below must therefore leave 60.
  WriteXml("<RecVideoFPS>8</RecVideoFPS><RecVideoMouseHLTransparency>0</RecVideoMouseHLTransparency>");
  Load(s);
  EXPECT_EQ(s.FrameRate, 60);
  EXPECT_EQ(s.HighlightAlpha, 245);
  WriteXml("<RecVideoFPS>-1</RecVideoFPS>");
  Load(s);
  EXPECT_EQ(s.FrameRate, 60);
}

// The largest integer once overflowed when it became the sound's number.
TEST_F(SettingsFile, ClickSoundIndexOutsideTheListKeepsThePreviousSound) {
  // The stored index counts from 0 and the sound's number from 1, so 4 gives sound 5. Index 5 is
  // past the end and leaves the default 1, as do negative numbers and both ends of the 32-bit
  // range. The range has to be checked before 1 is added.
  struct Case {
    const char* stored;
    int expected;
  } cases[] = {{"0", 1}, {"4", 5}, {"5", 1}, {"-1", 1}, {"2147483647", 1}, {"-2147483648", 1}};
  for (const auto& c : cases) {
    WriteXml(std::string("<RecVideoMouseSoundID>") + c.stored + "</RecVideoMouseSoundID>");
    LoadedSettings s;
    // An index out of range is passed over without an error, unlike a value of the wrong type.
    EXPECT_EQ(Load(s), "") << c.stored;
    EXPECT_EQ(s.ClickSoundNumber, c.expected) << c.stored;
  }
}

TEST_F(SettingsFile, ImageWatermarkWithoutPictureLoadsAsNone) {
  // The position is set, but type 2 needs a picture name; without one both type and position are
  // reset.
  WriteXml("<WMType>2</WMType><WMX>1</WMX><WMY>1</WMY>");
  LoadedSettings s;
  Load(s);
  EXPECT_EQ(s.WatermarkType, 0);
  EXPECT_EQ(s.WatermarkPosition, "");
  WriteXml("<WMType>2</WMType><WMX>1</WMX><WMY>1</WMY><WMPicture>C:\\gone.png</WMPicture>");
  Load(s);
  EXPECT_EQ(s.WatermarkType, 2) << "a missing file is reported when recording, not here";
  EXPECT_EQ(s.WatermarkPosition, " (main_w-overlay_w)/2:(main_h-overlay_h)/2");
}

// A stored folder goes into the encoder's command line in double quotes and to the shell: one
// holding a quote (or any character Windows forbids in a path) is refused, the default used.
TEST_F(SettingsFile, FoldersWithForbiddenCharactersFallBackToTheDefaults) {
  // In \\?\C:\Long\Rec the question mark and the colon belong to the prefix and the drive and are
  // accepted. Inside a name, as in C:\a?b or C:\a:b, the same characters are refused, and so is a
  // control character such as the tab.
  const std::string docs = "C:\\Users\\me\\Documents\\Korvane Screen Recorder\\";
  struct Case {
    const char* xml;    // the stored text, escaped for XML
    const char* value;  // what it reads as
    bool usable;
  } cases[] = {
      {"D:\\Rec", "D:\\Rec", true},
      {"\\\\server\\share\\Rec", "\\\\server\\share\\Rec", true},
      {"\\\\?\\C:\\Long\\Rec", "\\\\?\\C:\\Long\\Rec", true},
      {"C:\\My Videos (2024) &amp; more\\", "C:\\My Videos (2024) & more\\", true},
      {"C:\\V&quot; -i x -f mp4 &quot;C:\\evil", "C:\\V\" -i x -f mp4 \"C:\\evil", false},
      {"C:\\a&lt;b", "C:\\a<b", false},
      {"C:\\a&gt;b", "C:\\a>b", false},
      {"C:\\a|b", "C:\\a|b", false},
      {"C:\\a?b", "C:\\a?b", false},
      {"C:\\a*b", "C:\\a*b", false},
      {"C:\\a:b", "C:\\a:b", false},
      {"C:\\a&#9;b", "C:\\a\tb", false},
  };
  for (const auto& c : cases) {
    WriteXml(std::string("<RecordingVideoFolder>") + c.xml + "</RecordingVideoFolder><SnapshotFolder>" + c.xml +
             "</SnapshotFolder>");
    LoadedSettings s;
    // A refused folder does not stop the loading; it is reported through RefusedFolders instead.
    EXPECT_EQ(Load(s), "") << c.xml;
    EXPECT_EQ(IsUsableFolderPath(c.value), c.usable) << c.xml;
    if (c.usable) {
      EXPECT_TRUE(s.RefusedFolders.empty()) << c.xml;
      EXPECT_EQ(s.VideoFolder, c.value) << c.xml;
    } else {
      // The same text is stored for both folders, so it is listed twice, in the form it reads as
      // and not as escaped in the XML.
      EXPECT_EQ(s.RefusedFolders, (std::vector<std::string>{c.value, c.value})) << c.xml;
      EXPECT_EQ(s.VideoFolder, docs + "Videos") << c.xml;
      EXPECT_EQ(s.SnapshotFolder, docs + "Screenshots") << c.xml;
    }
  }
}

TEST(ChooseFolderToOpen, OnlyADirectoryIsOpened) {
  const std::string def = "C:\\Docs\\Videos";
  // The default folder is in the set, so the refused path with the quote still ends in a folder
  // that can be opened.
  const std::set<std::string> directories = {"C:\\Rec", def};
  auto isDirectory = [&](const std::string& p) { return directories.count(p) > 0; };
  struct Case {
    const char* what;
    std::string stored;
    std::string path;
    bool refused, open;
  } cases[] = {
      {"a folder", "C:\\Rec", "C:\\Rec", false, true},
      {"a program file", "C:\\Windows\\System32\\calc.exe", "C:\\Windows\\System32\\calc.exe", false, false},
      {"a missing folder", "C:\\Gone", "C:\\Gone", false, false},
      {"a quote", "C:\\Rec\" /c calc", def, true, true},
  };
  for (const auto& c : cases) {
    // A usable path that is no directory is returned unchanged with open false; the default
    // replaces just a refused one. A program file is thus not started through the shell.
    const FolderToOpen f = ChooseFolderToOpen(c.stored, def, isDirectory);
    EXPECT_EQ(f.path, c.path) << c.what;
    EXPECT_EQ(f.refused, c.refused) << c.what;
    EXPECT_EQ(f.open, c.open) << c.what;
  }
}

TEST_F(SettingsFile, HighlightAndWatermarkColours) {
  // Colours are stored as decimal numbers with red in the lowest byte: 255 is pure red, and
  // 3407871 is 0x33FFFF, that is red FF, green FF, blue 33.
  WriteXml("<RecVideoMouseHLColor>255</RecVideoMouseHLColor><WMTextColor>255</WMTextColor>"
           "<WMTextBgColor>3407871</WMTextBgColor><WMText>Hi</WMText><WMTextSize>10</WMTextSize>"
           "<WMTextFont>Verdana</WMTextFont>");
  LoadedSettings s;
  Load(s);
  EXPECT_EQ(s.HighlightRed, 255);
  EXPECT_EQ(s.HighlightGreen, 0);
  EXPECT_EQ(s.HighlightBlue, 0);
  EXPECT_EQ(s.WatermarkTextColor, "FF0000");
  EXPECT_EQ(s.WatermarkBoxColor, "FFFF33");
  EXPECT_EQ(s.WMText, "Hi");
  EXPECT_EQ(s.WatermarkFontSize, "10");
  EXPECT_EQ(s.WatermarkFontFile, "Verdana.ttf");
}

TEST(ColorToHex, RedGreenBlueOrder) {
  EXPECT_EQ(ColorToHex(0x0033FFFF), "FFFF33");
  EXPECT_EQ(ColorToHex(0), "000000");
  EXPECT_EQ(ColorToHex(16777215), "FFFFFF");
  // Three different bytes make a swap visible: 0x00010203 holds blue 01, green 02, red 03, and
  // comes out as 030201.
  EXPECT_EQ(ColorToHex(0x00010203), "030201");
}

TEST(WatermarkPosition, ExpressionsForTextAndImage) {
  // For x and y, 0 means left or top, 1 the middle, 2 right or bottom, with the last argument as
  // the margin. Type 1 gives named x and y options in text sizes, type 2 a plain pair in picture
  // sizes. An index outside 0 to 2 drops just its own part, so {1, 3, 2} leaves the y part alone
  // and {1, 0, -1} ends with the colon after x. Type 0 gives nothing.
  struct Case {
    int type, x, y;
    const char* expected;
  } cases[] = {
      {1, 0, 0, " x=0+10: y=0+10"},
      {1, 1, 1, " x=(w-tw)/2: y=(h-th)/2"},
      {1, 2, 2, " x=w-tw-10: y=h-th-10"},
      {2, 0, 0, "10:10"},
      {2, 1, 1, " (main_w-overlay_w)/2:(main_h-overlay_h)/2"},
      {2, 2, 2, " main_w-overlay_w-10:main_h-overlay_h-10"},
      {1, 3, 2, " y=h-th-10"},
      {1, 0, -1, " x=0+10:"},
      {0, 2, 2, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WatermarkPositionExpression(c.type, c.x, c.y, "10"), c.expected) << c.type << c.x << c.y;
}

TEST_F(SettingsFile, WritesSaveWholeFileAndReadBackWithoutReload) {
  {
    auto st = Store();
    st.WriteBoolean("Settings\\Message", true);
    st.WriteInteger("Settings\\KeyRF", 24646);
    // The text holds characters that XML reserves, so it comes back unchanged only if it is
    // escaped on saving and unescaped on reading.
    st.WriteString("Settings\\Skin\\Name", "Ruby <Graphite> & \"co\"");
    EXPECT_EQ(st.ReadString("Settings\\Skin\\Name", ""), "Ruby <Graphite> & \"co\"");
  }
  const std::string xml = ReadFile("KorvaneScreenRec.xml");
  // Booleans are stored as the word TRUE in capitals, though reading accepts other spellings too.
  EXPECT_NE(xml.find("<Message>TRUE</Message>"), std::string::npos) << xml;
  // No temporary file may be left beside the settings after a save.
  EXPECT_FALSE(std::filesystem::exists(Path("KorvaneScreenRec.xml.tmp")));
  auto again = Store();
  EXPECT_TRUE(again.ReadBoolean("Settings\\Message", false));
  EXPECT_EQ(again.ReadInteger("Settings\\KeyRF", 0), 24646);
  EXPECT_EQ(again.ReadString("Settings\\Skin\\Name", ""), "Ruby <Graphite> & \"co\"");
}

TEST_F(SettingsFile, NewElementsAreAppendedAfterExistingSiblings) {
  WriteXml("<Language>Deutsch</Language>");
  auto st = Store();
  // An element name cannot hold a blank, so the key My Key is stored as My_Key.
  st.WriteString("Settings\\My Key", "v");
  const std::string xml = ReadFile("KorvaneScreenRec.xml");
  EXPECT_LT(xml.find("<Language>"), xml.find("<My_Key>")) << xml;
}

TEST(DocumentsProductFolder, FallsBackToExeFolderAndEndsWithBackslash) {
  const std::string docs = "C:\\users\\root\\Documents";
  EXPECT_EQ(DocumentsProductFolder("C:\\App\\", &docs), "C:\\users\\root\\Documents\\Korvane Screen Recorder\\");
  // A null pointer means that there is no documents folder. The program's folder is then used as
  // it is, without the product name, and gets a closing backslash if it lacks one.
  EXPECT_EQ(DocumentsProductFolder("C:\\App\\", nullptr), "C:\\App\\");
  EXPECT_EQ(DocumentsProductFolder("C:\\App", nullptr), "C:\\App\\");
}

}  // namespace
}  // namespace krv

namespace krv {
namespace {

// Has no helper for the body, because these tests write the bytes of the file themselves, damage
// included.
class DamagedSettingsFile : public TempDir {};

TEST_F(DamagedSettingsFile, CopyKeptWhatCanBeReadIsReadAndTheOriginalIsReplacedOnlyAfter) {
  // In the first three cases the value 4 stands before the damage or below a wrong root and must
  // still be read. The last case holds nothing readable, so the fallback 6 comes back.
  const struct {
    const char* name;
    std::string bytes;
    int32_t readableFps;  // what the value before the damage reads as
  } cases[] = {
      {"raw < in a text value",
       "<?xml version=\"1.0\"?>\n<Configuration><Settings><RecVideoFPS>4</RecVideoFPS>"
       "<WMText>a < b</WMText><RecVideoQuality>5</RecVideoQuality></Settings></Configuration>\n",
       4},
      {"cut off mid-element",
       "<?xml version=\"1.0\"?>\n<Configuration><Settings><RecVideoFPS>4</RecVideoFPS><RecVideoQua", 4},
      {"wrong root", "<?xml version=\"1.0\"?>\n<Config><Settings><RecVideoFPS>4</RecVideoFPS></Settings></Config>\n", 4},
      {"not XML at all", "\x01\x02garbage", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty folder; a copy left by the case before would move the next one to
    // damaged-2.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteFile("KorvaneScreenRec.xml", c.bytes);
    SettingsStore store(Path("KorvaneScreenRec.xml"));
    EXPECT_EQ(store.ReadInteger("Settings\\RecVideoFPS", 6), c.readableFps);
    EXPECT_NE(store.LoadProblem().find("KorvaneScreenRec.damaged.xml"), std::string::npos) << store.LoadProblem();
    // The copy holds the exact bytes before anything is written, so the save below cannot destroy
    // the one original.
    EXPECT_EQ(ReadFile("KorvaneScreenRec.damaged.xml"), c.bytes);

    // This save replaces the damaged file by a whole one. It must carry over the value read from
    // the damaged file as well as the new one, which the second store confirms.
    store.WriteInteger("Settings\\RecVideoPreset", 3);
    EXPECT_EQ(ReadFile("KorvaneScreenRec.damaged.xml"), c.bytes);
    SettingsStore reread(Path("KorvaneScreenRec.xml"));
    EXPECT_EQ(reread.ReadInteger("Settings\\RecVideoPreset", 0), 3);
    EXPECT_EQ(reread.ReadInteger("Settings\\RecVideoFPS", 6), c.readableFps);
    EXPECT_EQ(reread.LoadProblem(), "");
  }
}

TEST_F(DamagedSettingsFile, AnEarlierCopyIsNotOverwritten) {
  WriteFile("KorvaneScreenRec.damaged.xml", "first");
  WriteFile("KorvaneScreenRec.xml", "<Configuration><Settings>");
  SettingsStore store(Path("KorvaneScreenRec.xml"));
  // The first name is taken by different content, so the copy goes to the next number and the
  // problem text names that file.
  EXPECT_NE(store.LoadProblem().find("KorvaneScreenRec.damaged-2.xml"), std::string::npos);
  EXPECT_EQ(ReadFile("KorvaneScreenRec.damaged.xml"), "first");
  EXPECT_EQ(ReadFile("KorvaneScreenRec.damaged-2.xml"), "<Configuration><Settings>");
}

TEST_F(DamagedSettingsFile, WithoutACopyTheOriginalIsNeverReplaced) {
  const std::string bytes = "<Configuration><Settings><RecVideoFPS>2</RecVideoFPS>";
  WriteFile("KorvaneScreenRec.xml", bytes);
  // A folder where the copy would go: the copy cannot be written.
  std::filesystem::create_directories(Path("KorvaneScreenRec.damaged.xml"));
  // A folder without write permission takes no new files, so neither a copy under another name nor
  // a replacement can be made.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  SettingsStore store(Path("KorvaneScreenRec.xml"));
  const bool writable = ::access(dir_.c_str(), W_OK) == 0;  // root ignores the permissions
  EXPECT_EQ(store.ReadInteger("Settings\\RecVideoFPS", 6), 2);
  // Without a copy this write must stay in memory, because the file on disk is the last trace of
  // the old settings.
  store.WriteInteger("Settings\\RecVideoPreset", 3);
  EXPECT_EQ(store.ReadInteger("Settings\\RecVideoPreset", 0), 3);  // kept in memory
  // Permissions are given back before the checks, so that the folder can be used and removed
  // again.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  // With write access the blocked first name just moves the copy to damaged-2; without it the
  // problem text must say that changes are not saved.
  if (writable) {
    EXPECT_NE(store.LoadProblem().find("damaged-2.xml"), std::string::npos);
  } else {
    EXPECT_NE(store.LoadProblem().find("changes are not saved"), std::string::npos);
    EXPECT_EQ(ReadFile("KorvaneScreenRec.xml"), bytes);
  }
}

TEST_F(DamagedSettingsFile, AWholeFileReportsNothing) {
  // An empty Settings element is still a whole file, so no copy is made, not even by the write
  // below. A file that does not exist is no damage either.
  WriteFile("KorvaneScreenRec.xml", "<?xml version=\"1.0\"?>\n<Configuration><Settings/></Configuration>\n");
  SettingsStore store(Path("KorvaneScreenRec.xml"));
  EXPECT_EQ(store.LoadProblem(), "");
  store.WriteInteger("Settings\\RecVideoFPS", 1);
  EXPECT_FALSE(std::filesystem::exists(Path("KorvaneScreenRec.damaged.xml")));
  SettingsStore missing(Path("none.xml"));
  EXPECT_EQ(missing.LoadProblem(), "");
}

TEST_F(DamagedSettingsFile, TheSameDamageIsCopiedOnceAcrossStarts) {
  const std::string first = "<Configuration><Settings><RecVideoFPS>2</RecVideoFPS>";
  const std::string second = "<Configuration><Settings><RecVideoFPS>3</RecVideoFPS>";
  // Plays five starts with nothing saved in between. The first three meet the same bytes and share
  // one copy; the other two differ and share damaged-2. Without comparing contents, each start
  // would add another file.
  for (const std::string& bytes : {first, first, first, second, second}) {
    WriteFile("KorvaneScreenRec.xml", bytes);
    SettingsStore store(Path("KorvaneScreenRec.xml"));
    EXPECT_NE(store.LoadProblem().find(bytes == first ? "KorvaneScreenRec.damaged.xml" : "KorvaneScreenRec.damaged-2.xml"),
              std::string::npos)
        << store.LoadProblem();
  }
  EXPECT_EQ(ReadFile("KorvaneScreenRec.damaged.xml"), first);
  EXPECT_EQ(ReadFile("KorvaneScreenRec.damaged-2.xml"), second);
  EXPECT_FALSE(std::filesystem::exists(Path("KorvaneScreenRec.damaged-3.xml")));
}

// Two instances on one file: each save takes over what the other saved since, so neither
// silently undoes the other's changes.
TEST_F(SettingsFile, ASaveKeepsWhatAnotherStoreSavedSince) {
  WriteXml("<RecVideoFPS>3</RecVideoFPS>");
  SettingsStore first = Store(), second = Store();
  // Both stores read before either one writes, so each holds values that the other will make out
  // of date.
  EXPECT_EQ(first.ReadInteger("Settings\\RecVideoFPS", 6), 3);
  EXPECT_EQ(second.ReadInteger("Settings\\RecVideoFPS", 6), 3);
  second.WriteString("Settings\\Language", "Deutsch");
  // This store has not seen the language saved just before; its save has to fetch it from the file
  // instead of writing its own older state over it.
  first.WriteInteger("Settings\\RecVideoPreset", 4);
  second.WriteInteger("Settings\\RecVideoFPS", 5);
  // The first store once read the frame rate as 3. Saving an unrelated key must not put that back
  // over the 5 saved by the second, which is why 5 is expected below.
  first.WriteBoolean("Settings\\Message", true);
  SettingsStore reread = Store();
  EXPECT_EQ(reread.ReadString("Settings\\Language", ""), "Deutsch");
  EXPECT_EQ(reread.ReadInteger("Settings\\RecVideoPreset", 0), 4);
  EXPECT_EQ(reread.ReadInteger("Settings\\RecVideoFPS", 0), 5);
  EXPECT_TRUE(reread.ReadBoolean("Settings\\Message", false));

  // A file the other one left damaged is not taken over: this store's values replace it.
  WriteFile("KorvaneScreenRec.xml", "<Configuration><Settings><RecVideoFPS>1</Rec");
  first.WriteInteger("Settings\\RecVideoQuality", 1);
  // The cut-off file held 1, but 5 is expected: the first store had taken it over at its last
  // save. The new file is whole, so no problem is reported.
  SettingsStore afterDamage = Store();
  EXPECT_EQ(afterDamage.LoadProblem(), "");
  EXPECT_EQ(afterDamage.ReadInteger("Settings\\RecVideoFPS", 0), 5);
  EXPECT_EQ(afterDamage.ReadInteger("Settings\\RecVideoQuality", 0), 1);
}

// After the one-time copy of an administrator's file, folders in that profile are this user's
// defaults again; folders anywhere else stay.
TEST_F(SettingsFile, FoldersInAnotherUsersProfileBecomeThisUsersDefaults) {
  const std::string docs = "C:\\Users\\me\\Documents\\Korvane Screen Recorder\\";
  const struct {
    const char* stored;
    bool foreign;
  } cases[] = {{"C:\\Users\\admin\\Videos\\Rec", true}, {"D:\\Recordings", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteXml(std::string("<RecordingVideoFolder>") + c.stored + "</RecordingVideoFolder><SnapshotFolder>" + c.stored +
             "</SnapshotFolder><RecVideoFPS>2</RecVideoFPS>");
    auto store = Store();
    // The predicate decides what is foreign, here by a simple prefix. One line is returned for
    // each folder that was reset, so two for the foreign path and none for the other.
    const auto lines = ResetForeignFolders(
        store, [](const std::string& p) { return p.rfind("C:\\Users\\admin", 0) == 0; }, docs);
    EXPECT_EQ(lines.size(), c.foreign ? 2u : 0u);
    // A new store shows that the defaults were saved to the file and that the frame rate, which is
    // no folder, was left alone.
    SettingsStore reread = Store();
    EXPECT_EQ(reread.ReadString("Settings\\RecordingVideoFolder", ""), c.foreign ? docs + "Videos" : c.stored);
    EXPECT_EQ(reread.ReadString("Settings\\SnapshotFolder", ""), c.foreign ? docs + "Screenshots" : c.stored);
    EXPECT_EQ(reread.ReadInteger("Settings\\RecVideoFPS", 0), 2);
  }
}

class SettingsSaveFailure : public TempDir {
 protected:
  // One reason for each failed save, in the order in which they happened.
  std::vector<std::string> failures_;
  void Watch(SettingsStore& store) {
    // The callback keeps a pointer to the fixture, so a watched store must not outlive it; the
    // tests hold theirs as local variables.
    store.SetOnSaveFailed([this](const std::string& reason) { failures_.push_back(reason); });
  }
};

TEST_F(SettingsSaveFailure, AFileThatExistsButCannotBeReadIsNeverReplaced) {
  // Something at the path that cannot be read as the file: it is not missing.
  std::filesystem::create_directories(Path("KorvaneScreenRec.xml"));
  SettingsStore store(Path("KorvaneScreenRec.xml"));
  Watch(store);
  // Nothing could be read, so the fallback comes back, and the problem text tells this apart from
  // a file that is simply missing.
  EXPECT_EQ(store.ReadInteger("Settings\\RecVideoFPS", 6), 6);
  EXPECT_NE(store.LoadProblem().find("cannot be read"), std::string::npos) << store.LoadProblem();
  store.WriteInteger("Settings\\RecVideoFPS", 2);
  EXPECT_EQ(store.ReadInteger("Settings\\RecVideoFPS", 6), 2);  // kept for this run
  // The failed save must leave the thing at the path as it was and no temporary file beside it.
  EXPECT_TRUE(std::filesystem::is_directory(Path("KorvaneScreenRec.xml")));
  EXPECT_FALSE(std::filesystem::exists(Path("KorvaneScreenRec.xml.tmp")));
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_NE(failures_[0].find("not replaced"), std::string::npos) << failures_[0];
}

TEST_F(SettingsSaveFailure, EveryFailedSaveIsReportedWithThePlace) {
  // The folder went away: nothing can be written there.
  SettingsStore store(Path("gone") / "KorvaneScreenRec.xml");
  Watch(store);
  store.WriteBoolean("Settings\\Message", true);
  store.WriteInteger("Settings\\RecVideoFPS", 2);
  ASSERT_EQ(failures_.size(), 2u);
  // The message must open with this text and name the full path, so that the user can see which
  // place failed.
  EXPECT_EQ(failures_[0].rfind("Settings could not be saved to ", 0), 0u) << failures_[0];
  EXPECT_NE(failures_[0].find((Path("gone") / "KorvaneScreenRec.xml").string()), std::string::npos) << failures_[0];
  EXPECT_TRUE(store.ReadBoolean("Settings\\Message", false));

  std::filesystem::create_directories(Path("gone"));
  // Message was set while saving was impossible. This later save writes all values held in memory,
  // so the new store finds Message as well.
  store.WriteInteger("Settings\\RecVideoPreset", 1);
  EXPECT_EQ(failures_.size(), 2u) << "a save that works again reports nothing";
  SettingsStore reread(Path("gone") / "KorvaneScreenRec.xml");
  EXPECT_TRUE(reread.ReadBoolean("Settings\\Message", false));
}

}  // namespace
}  // namespace krv
