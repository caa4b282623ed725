/*
 * Checks how language files are decoded and searched, and how the words found reach captions,
 * runtime words and the language choice. Nothing touches the disk: a test fills a map with file
 * bytes, and the translator made from it reads through that map, decodes with DecodeLatin1 and
 * answers by language name. A path the map lacks stands for a missing file, where the English text
 * has to survive.
 */
#include "ui/translation.hpp"

#include <gtest/gtest.h>

#include <map>

namespace krv {
namespace {

// Language files held in memory, by full path.
struct FakeFiles {
  std::map<std::string, std::string> files;
  Translator Make() {
    // The reader holds this, so the FakeFiles object has to outlive the Translator and stay in
    // place while it is used.
    return Translator("C:\\App\\", [this](const std::string& p) -> std::optional<std::string> {
      auto it = files.find(p);
      if (it == files.end()) return std::nullopt;
      return it->second;
    }, DecodeLatin1);
  }
};

std::string Utf16Le(const std::u16string& s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(IniLookup, ProfileReaderRules) {
  // Blanks inside the section brackets and around keys and values must not count, while quotes
  // protect theirs. The last literal is split because b and e are hex digits and would be read
  // into the escape before them.
  const std::string ini =
      "; comment\r\n"
      "[ Messages ]\r\n"
      "  Settings = Einstellungen  \r\n"
      "Quoted=\"  spaced  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "[SettingsWindow]\r\n"
      "SAVESETTINGS_BUTTON=\xC3\x9C" "bernehmen\r\n";
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"Messages", "Settings", "Einstellungen"},
      {"MESSAGES", "settings", "Einstellungen"},
      {"Messages", "Quoted", "  spaced  "},
      {"Messages", "Single", "x"},
      {"Messages", "Half", "\"open"},
      {"Messages", "Empty", ""},
      {"Messages", "Missing", std::nullopt},
      {"Other", "Settings", std::nullopt},
      {"settingswindow", "savesettings_button", "\xC3\x9C" "bernehmen"},
      {"SettingsWindow", "Settings", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(IniLookup(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST(IniLookup, KeepsAtMost2047Characters) {
  const std::string ini = "[Messages]\nLong=" + std::string(3000, 'a') + "\n";
  EXPECT_EQ(IniLookup(ini, "Messages", "Long")->size(), 2047u);
}

TEST(DecodeIniBytes, Utf16WithBomElseAnsi) {
  // Both inputs hold the same letter, as E4 00 and as the single byte E4, and must end as the
  // UTF-8 bytes C3 A4.
  EXPECT_EQ(DecodeIniBytes(Utf16Le(u"[Messages]\nYes=J\u00e4"), DecodeLatin1), "[Messages]\nYes=J\xC3\xA4");
  EXPECT_EQ(DecodeIniBytes("Yes=J\xE4", DecodeLatin1), "Yes=J\xC3\xA4");
}

TEST(Translator, MessagesFromTheCurrentLanguageFile) {
  FakeFiles fs;
  fs.files["C:\\App\\Languages\\Deutsch.lng"] = Utf16Le(u"[Messages]\r\nSettings=Einstellungen\r\nYes=Ja\r\n");
  const Translator t = fs.Make();
  EXPECT_EQ(t.Translate("Deutsch", "Settings"), "Einstellungen");
  EXPECT_EQ(t.Translate("Deutsch", "No"), "No") << "missing key keeps English";
  EXPECT_EQ(t.Translate("English", "Settings"), "Settings") << "missing file keeps English";
  EXPECT_EQ(t.Translate("Deutsch", "a=b"), "a=b");
}

TEST(Translator, LanguageSectionRecaptionsComponentsByName) {
  FakeFiles fs;
  fs.files["C:\\App\\Languages\\Deutsch.lng"] =
      "[SettingsWindow]\nSAVESETTINGS_BUTTON=\xDC" "bernehmen\nCheckBox2=\nsep=Trenner\nLabel13=Neu\n";
  fs.files["C:\\App\\Languages\\Partial.lng"] = "[SettingsWindow]\nLabel13=Teil\n";
  std::map<std::string, std::string> captions = {
      {"savesettings_button", "Apply Settings"}, {"CheckBox2", "Show countdown"}, {"sep", "-"},
      {"Label13", "Filename:"}, {"blank", ""}};
  std::vector<CaptionedComponent> comps;
  // The lambdas keep references to the map's values, which stay valid because std::map does not
  // move its nodes.
  for (auto& [name, caption] : captions)
    comps.push_back({name, [&caption = caption] { return caption; }, [&caption = caption](const std::string& v) { caption = v; }});
  const Translator t = fs.Make();

  ApplyLanguageSection(comps, t, "Deutsch", "SettingsWindow");
  EXPECT_EQ(captions["savesettings_button"], "\xC3\x9C" "bernehmen");
  EXPECT_EQ(captions["CheckBox2"], "Show countdown") << "empty value keeps the caption";
  EXPECT_EQ(captions["sep"], "-") << "separators are never recaptioned";
  EXPECT_EQ(captions["blank"], "");

  // Each call writes over what the captions hold now, without a reset to English: Label13 goes
  // from Neu to Teil.
  ApplyLanguageSection(comps, t, "Partial", "SettingsWindow");
  EXPECT_EQ(captions["Label13"], "Teil");
  EXPECT_EQ(captions["savesettings_button"], "\xC3\x9C" "bernehmen") << "keys the file lacks stay in the earlier language";

  ApplyLanguageSection(comps, t, "Missing", "SettingsWindow");
  EXPECT_EQ(captions["Label13"], "Teil");
}

TEST(Translator, RuntimeWordsStartFromEnglishEachTime) {
  FakeFiles fs;
  fs.files["C:\\App\\Languages\\Deutsch.lng"] = "[Messages]\nREC:=AUFN:\nPause=Anhalten\n";
  const Translator t = fs.Make();
  RuntimeWords w;
  TranslateRuntimeWords(w, [&](const std::string& s) { return t.Translate("Deutsch", s); });
  EXPECT_EQ(w.Rec, "AUFN:");
  EXPECT_EQ(w.Pause, "Anhalten");
  EXPECT_EQ(w.Size, "Size:");
  // No English file exists, so each word comes back as it was passed in. Getting REC: and not
  // AUFN: shows that the defaults are passed, not the words w held.
  TranslateRuntimeWords(w, [&](const std::string& s) { return t.Translate("English", s); });
  EXPECT_EQ(w.Rec, "REC:");
}

TEST(LanguageList, SelectionRules) {
  // Fr is listed at 2 yet must give 1: the rule for short names comes before the exact match.
  const std::vector<std::string> names = {"Deutsch", "English", "Fr"};
  EXPECT_EQ(SelectLanguageIndex(names, "deutsch"), 0);
  EXPECT_EQ(SelectLanguageIndex(names, "De"), 1) << "short names select English";
  EXPECT_EQ(SelectLanguageIndex(names, "Fr"), 1);
  EXPECT_EQ(SelectLanguageIndex(names, "Italiano"), -1);
  EXPECT_EQ(SelectLanguageIndex({}, "English"), -1);
}

}  // namespace
}  // namespace krv
