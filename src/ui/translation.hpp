#pragma once
// Language files: "<exe folder>Languages\<name>.lng", INI text read afresh at every lookup.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/app_state.hpp"

namespace krv {

// Raw bytes -> UTF-8: UTF-16LE with its byte-order mark, else text in the ANSI code page.
using AnsiDecoder = std::function<std::string(const std::string& ansiBytes)>;
std::string DecodeIniBytes(const std::string& bytes, const AnsiDecoder& ansi);

// The value of key in section as the platform's profile reader gives it: names compare
// without regard to case, blanks around names and values do not count, matching quotes are
// stripped, at most 2,047 characters are kept. nullopt when the section or key is missing.
std::optional<std::string> IniLookup(const std::string& text, const std::string& section, const std::string& key);

// Latin-1 style decoding used where the system code page is not at hand (native builds).
std::string DecodeLatin1(const std::string& bytes);

class Translator {
 public:
  // Reads a whole file's bytes; nullopt when it cannot be read.
  using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
  using ErrorLog = std::function<void(const std::string&)>;

  Translator(std::string exeFolder, FileReader reader, AnsiDecoder ansi);

  std::string LanguageFile(const std::string& language) const;
  // The translation of an English message text, or the text itself.
  std::string Translate(const std::string& language, const std::string& text) const;
  // A value of a section of the named language's file, or nullopt.
  std::optional<std::string> Lookup(const std::string& language, const std::string& section, const std::string& key) const;

 private:
  std::string exeFolder_;
  FileReader reader_;
  AnsiDecoder ansi_;
};

// A component of a window whose caption a language file may replace.
struct CaptionedComponent {
  std::string name;
  std::function<std::string()> caption;
  std::function<void(const std::string&)> setCaption;
};

// Re-captions components that have a caption (not empty, not "-") from the section; empty or
// missing values keep the current caption.
void ApplyLanguageSection(const std::vector<CaptionedComponent>& components, const Translator& t,
                          const std::string& language, const std::string& section);

// Sets each runtime word to its English text, then to its translation.
void TranslateRuntimeWords(RuntimeWords& words, const std::function<std::string(const std::string&)>& translate);

// Index of the language to select in the settings dialog's list, or -1.
int SelectLanguageIndex(const std::vector<std::string>& names, const std::string& currentLanguage);

}  // namespace krv
