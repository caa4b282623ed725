/*
 * Turns a language file's bytes into UTF-8, finds values in its INI text and puts them into
 * captions, messages and runtime words. A lookup runs from the injected file reader through the
 * decoding to a line-by-line scan. A missing file, section or key comes out as nullopt, and the
 * callers then fall back to the English text or the caption already shown. Translator keeps only
 * its folder, reader and decoder, so switching language needs no reload, just another name in the
 * next call.
 */
#include "ui/translation.hpp"

#include <cctype>

#include "base/log.hpp"
#include "platform/strings.hpp"

namespace krv {
namespace {

// The first byte holds the length mark and the top bits, each later byte six more bits: U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Keeps at most n UTF-16 code units' worth of characters.
std::string TruncateUtf16Units(const std::string& s, size_t n) {
  size_t units = 0, i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A four-byte UTF-8 character is a surrogate pair in UTF-16 and so costs two units.
    const size_t u = len == 4 ? 2 : 1;
    // Stops before a character that would not fit whole: with 2,046 of 2,047 units used, one that
    // needs two is left out.
    if (units + u > n) break;
    units += u;
    i += len;
  }
  return s.substr(0, i);
}

}  // namespace

std::string DecodeLatin1(const std::string& bytes) {
  std::string out;
  // Each byte is its own code point, so 0xE9 becomes C3 A9; unsigned char keeps high bytes from
  // turning negative.
  for (unsigned char c : bytes) AppendUtf8(out, c);
  return out;
}

std::string DecodeIniBytes(const std::string& bytes, const AnsiDecoder& ansi) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::string out;
    // Starts behind the byte-order mark; an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      uint32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
        const uint32_t lo = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
        if (lo >= 0xDC00 && lo < 0xE000) {
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step then skips
          // the second half.
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      AppendUtf8(out, u);
    }
    return out;
  }
  // UTF-8 with its mark only loses the mark. This must precede the ANSI decoder, which would
  // convert bytes that are UTF-8 already.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return ansi ? ansi(bytes) : bytes;
}

std::optional<std::string> IniLookup(const std::string& text, const std::string& section, const std::string& key) {
  bool inSection = false;
  size_t pos = 0;
  const std::string wantSection = Trim(section), wantKey = Trim(key);
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    // For a last line without a newline this goes one past the size and ends the loop.
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const auto close = line.find(']');
      // A header without "]" matches nothing and also ends the section before it.
      inSection = close != std::string::npos && EqualsNoCase(Trim(line.substr(1, close - 1)), wantSection);
      continue;
    }
    if (!inSection) continue;
    const auto eq = line.find('=');
    // The first "=" divides the line, so a value may contain more of them. The first matching key
    // wins, even if the section appears again later.
    if (eq == std::string::npos || !EqualsNoCase(Trim(line.substr(0, eq)), wantKey)) continue;
    std::string value = Trim(line.substr(eq + 1));
    // The size test keeps a lone quote from counting as its own pair. Blanks inside the quotes
    // survive, as trimming came first.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return TruncateUtf16Units(value, 2047);
  }
  return std::nullopt;
}

Translator::Translator(std::string exeFolder, FileReader reader, AnsiDecoder ansi)
    : exeFolder_(std::move(exeFolder)), reader_(std::move(reader)), ansi_(std::move(ansi)) {}

std::string Translator::LanguageFile(const std::string& language) const {
  // No separator is added, so the folder must end in a backslash.
  return exeFolder_ + "Languages\\" + language + ".lng";
}

std::optional<std::string> Translator::Lookup(const std::string& language, const std::string& section,
                                              const std::string& key) const {
  const auto bytes = reader_ ? reader_(LanguageFile(language)) : std::nullopt;
  if (!bytes) return std::nullopt;
  return IniLookup(DecodeIniBytes(*bytes, ansi_), section, key);
}

std::string Translator::Translate(const std::string& language, const std::string& text) const {
  try {
    return Lookup(language, "Messages", text).value_or(text);
  } catch (...) {
    WriteLog("Err - Translate failed.");
    return text;
  }
}

void ApplyLanguageSection(const std::vector<CaptionedComponent>& components, const Translator& t,
                          const std::string& language, const std::string& section) {
  WriteLog("Inf - Loading language: " + language);
  try {
    try {
      for (const auto& c : components) {
        const std::string current = c.caption();
        // Skipped before the lookup, which would read the whole file again.
        if (current.empty() || current == "-") continue;
        const std::string value = t.Lookup(language, section, c.name).value_or("");
        if (!value.empty()) c.setCaption(value);
      }
    } catch (...) {
      // A failing component ends the loop quietly; the rest keep their captions.
    }
    // Also logged after a failing component, so it does not prove that every caption was set.
    WriteLog("Inf - Done.");
  } catch (...) {
    WriteLog("Err - LoadLanguage failed.");
  }
}

void TranslateRuntimeWords(RuntimeWords& w, const std::function<std::string(const std::string&)>& tr) {
  // The words are their own lookup keys: without the reset, a second language would be searched
  // for words of the first.
  w = RuntimeWords{};
  for (std::string* word : {&w.Rec, &w.Size, &w.Fps, &w.Pause, &w.Play, &w.NoChange, &w.Select, &w.Cancel, &w.Capture,
                            &w.Mute, &w.Unmute})
    *word = tr(*word);
}

int SelectLanguageIndex(const std::vector<std::string>& names, const std::string& current) {
  // A name under three characters counts as no choice, so "de" selects English.
  const std::string want = current.size() < 3 ? "English" : current;
  for (size_t i = 0; i < names.size(); ++i)
    if (EqualsNoCase(names[i], want)) return static_cast<int>(i);
  return -1;
}

}  // namespace krv
