// The shipped language files against the three windows that load them: every component that
// carries a caption has a translation in every file, in its window's section.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/main_window_win.hpp"
#include "editor/video_prev_form_win.hpp"
#include "platform/text_win.hpp"
#include "recording/win_support.hpp"
#include "ui/settings_form_win.hpp"
#include "ui/translation.hpp"

namespace krv {
namespace {

// Captions no translator changes: the version line, the product name, signs such as "?" and "...".
bool Translatable(const std::string& caption) {
  if (caption.find(kProgramVersion) != std::string::npos || caption == kProgramTitle) return false;
  for (unsigned char c : caption)
    if (std::isalpha(c) || c >= 0x80) return true;
  return false;
}

std::vector<std::pair<std::string, std::string>> CaptionedComponents(const Form& form) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : form.Components()) {
    if (!c.caption) continue;
    const std::string caption = c.caption();
    if (caption.empty() || caption == "-" || !Translatable(caption)) continue;
    out.emplace_back(c.name, caption);
  }
  return out;
}

// The three windows that load language files, created for real, with their sections.
class LanguageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(main.Create(true));
    ASSERT_TRUE(settings.Create(main.Handle()));
    ASSERT_TRUE(editor.Create(nullptr, false));
  }
  TKRV_SREC_Main main;
  TSettingsForm settings{main.State(), main};
  EditorRunState run;
  TVideoPrevForm editor{main.State(), main, run};
  const struct {
    const char* section;
    const Form& form;
  } windows[3] = {{"MainWindow", main}, {"SettingsWindow", settings}, {"VideoPreviewWindow", editor}};

  // (file name, decoded text) of every shipped language file.
  static std::vector<std::pair<std::string, std::string>> ShippedFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(Widen(wintest::SourcePath("languages")))) {
      if (entry.path().extension() != L".lng") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      files.emplace_back(Narrow(entry.path().filename().wstring()), DecodeIniBytes(ss.str(), FromAnsi));
    }
    EXPECT_GE(files.size(), 4u);
    return files;
  }
};

TEST_F(LanguageFiles, EveryCaptionOfTheTranslatedWindowsIsInEveryFile) {
  for (const auto& [file, text] : ShippedFiles()) {
    for (const auto& w : windows) {
      const auto captions = CaptionedComponents(w.form);
      EXPECT_GT(captions.size(), 5u) << w.section;
      for (const auto& [name, caption] : captions) {
        const auto value = IniLookup(text, w.section, name);
        EXPECT_TRUE(value && !value->empty()) << file << " lacks [" << w.section << "] " << name << " (\"" << caption << "\")";
      }
    }
  }
}

// The access key of a caption ("&x"), lower-cased; empty when it has none.
std::string AccessKey(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(caption[i + 1]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return len == 1 ? std::string(1, static_cast<char>(std::tolower(c))) : caption.substr(i + 1, len);
  }
  return "";
}

// The part of a window whose access keys work together: the page a control lies on, or the
// window itself for what every page shows (the footer's buttons) and for menus.
HWND PageOf(HWND form, HWND control) {
  HWND page = form;
  for (HWND w = control; w && w != form; w = GetParent(w)) {
    wchar_t cls[32] = L"";
    GetClassNameW(w, cls, 32);
    if (std::wstring(cls) == L"KrvPage") page = w;  // the outermost: a page's panels share its keys
  }
  return page;
}

TEST_F(LanguageFiles, EveryAccessKeyHasOneInEachTranslationUniqueWithinItsPage) {

  // Captions whose English text has an access key, by page. An access key of the window
  // itself counts on every page.
  struct Keyed {
    std::string name;
    HWND page;
  };
  std::vector<std::pair<const char*, std::vector<Keyed>>> keyed;
  size_t count = 0;
  for (const auto& w : windows) {
    std::vector<Keyed> items;
    for (const auto& c : w.form.Components())
      if (c.caption && !AccessKey(c.caption()).empty()) items.push_back({c.name, PageOf(w.form.Handle(), c.hwnd)});
    count += items.size();
    keyed.emplace_back(w.section, std::move(items));
  }
  EXPECT_GT(count, 40u) << "the English captions' access keys were not found";

  // Checks that each page's keys (with the window's own) are unique; `key` gives a caption's.
  const auto checkUnique = [&](const std::string& what, const auto& key) {
    for (size_t w = 0; w < keyed.size(); ++w) {
      const HWND form = windows[w].form.Handle();
      std::map<HWND, std::map<std::string, std::string>> byPage;
      for (const auto& item : keyed[w].second) byPage[item.page];
      for (const auto& item : keyed[w].second) {
        const std::string k = key(keyed[w].first, item.name);
        if (k.empty()) continue;
        for (auto& [page, used] : byPage) {
          if (item.page != form && page != item.page) continue;
          const auto [it, fresh] = used.emplace(k, item.name);
          EXPECT_TRUE(fresh) << what << " [" << keyed[w].first << "] " << item.name << " and " << it->second
                             << " share the access key " << k;
        }
      }
    }
  };
  checkUnique("English", [&](const char* section, const std::string& name) {
    for (const auto& w : windows)
      if (std::string(w.section) == section) return AccessKey(w.form.Find(name)->caption());
    return std::string();
  });

  for (const auto& [file, text] : ShippedFiles()) {
    for (const auto& [section, items] : keyed)
      for (const auto& item : items) {
        const auto value = IniLookup(text, section, item.name);
        EXPECT_TRUE(value && !AccessKey(*value).empty())
            << file << " [" << section << "] " << item.name << " has no access key: " << value.value_or("");
      }
    checkUnique(file, [&](const char* section, const std::string& name) {
      return AccessKey(IniLookup(text, section, name).value_or(""));
    });
  }
}

}  // namespace
}  // namespace krv
