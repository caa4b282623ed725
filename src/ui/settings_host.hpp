#pragma once
// What the settings dialog needs from the main window while it is open.
#include <string>

namespace krv {

class Form;

class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  virtual std::string Translate(const std::string& english) = 0;
  // Re-captions a form's components from a section of the named language's file.
  virtual bool LoadLanguage(Form& form, const std::string& section, const std::string& name) = 0;
  // The interface language changed (already in the process-wide state): re-caption the
  // main window and refresh the runtime words.
  virtual void LanguageChanged() = 0;
  // The visual style or its use changed in the store: apply it to the program at once.
  virtual void SkinChanged() = 0;
  // The file name a recording or screenshot started now would get from the template.
  virtual std::string ExpandFileTemplateNow(const std::string& tmpl, const std::string& extension) = 0;
  // Plays click sound n (1..5) at once.
  virtual void PlayClickSound(int n) = 0;
};

}  // namespace krv
