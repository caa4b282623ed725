// The shipped language files against the three windows that load them: every component that
// carries a caption has a translation in every file, in its window's section.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

TEST(LanguageFiles, EveryCaptionOfTheTranslatedWindowsIsInEveryFile) {
  TKRV_SREC_Main main;
  ASSERT_TRUE(main.Create(true));
  TSettingsForm settings(main.State(), main);
  ASSERT_TRUE(settings.Create(main.Handle()));
  EditorRunState run;
  TVideoPrevForm editor(main.State(), main, run);
  ASSERT_TRUE(editor.Create(nullptr, false));
  const struct {
    const char* section;
    const Form& form;
  } windows[] = {{"MainWindow", main}, {"SettingsWindow", settings}, {"VideoPreviewWindow", editor}};

  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Widen(wintest::SourcePath("languages")))) {
    if (entry.path().extension() != L".lng") continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = DecodeIniBytes(ss.str(), FromAnsi);
    const std::string file = Narrow(entry.path().filename().wstring());
    for (const auto& w : windows) {
      const auto captions = CaptionedComponents(w.form);
      EXPECT_GT(captions.size(), 5u) << w.section;
      for (const auto& [name, caption] : captions) {
        const auto value = IniLookup(text, w.section, name);
        EXPECT_TRUE(value && !value->empty()) << file << " lacks [" << w.section << "] " << name << " (\"" << caption << "\")";
      }
    }
  }
  EXPECT_GE(files, 4);
}

}  // namespace
}  // namespace krv
