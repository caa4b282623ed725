// The shipped language files against the code: every English message text the program passes
// to a translation call, and every runtime word, has a translation in every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "base/app_state.hpp"
#include "platform/strings.hpp"
#include "ui/messages.hpp"
#include "ui/shortcut.hpp"
#include "ui/translation.hpp"

namespace krv {
namespace {

const std::filesystem::path kSources = KRV_SOURCE_DIR "/src";
const std::filesystem::path kLanguages = KRV_SOURCE_DIR "/languages";

std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A C++ string literal starting at text[i] == '"'; i ends after it.
std::string ReadLiteral(const std::string& text, size_t& i) {
  std::string out;
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
  }
  ++i;
  return out;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls `fn`(start of the name, the opening parenthesis) for each call of a translation function
// the code uses (Translate, Tr, T, tr, translate).
void ForEachTranslationCall(const std::string& code, const std::function<void(size_t, size_t)>& fn) {
  for (size_t at = 0; at < code.size(); ++at) {
    if (code[at] != '(' || at == 0) continue;
    size_t start = at;
    while (start > 0 && IsIdentChar(code[start - 1])) --start;
    const std::string name = code.substr(start, at - start);
    if (name != "Translate" && name != "Tr" && name != "T" && name != "tr" && name != "translate") continue;
    fn(start, at);
  }
}

// English texts written as literals in the arguments of the translation calls the code uses
// (Translate, Tr, T, tr, translate); adjacent literals are joined as the compiler joins them.
std::set<std::string> TranslatedLiterals(const std::string& code) {
  std::set<std::string> keys;
  ForEachTranslationCall(code, [&](size_t, size_t at) {
    int depth = 0;
    std::string pending;
    bool inLiteral = false;
    for (size_t i = at; i < code.size();) {
      const char c = code[i];
      if (c == '"' && (i == 0 || (code[i - 1] != 'L' && code[i - 1] != '\''))) {
        pending += ReadLiteral(code, i);
        inLiteral = true;
        continue;
      }
      if (inLiteral && !std::isspace(static_cast<unsigned char>(c))) {
        keys.insert(pending);
        pending.clear();
        inLiteral = false;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) break;
      ++i;
    }
  });
  keys.erase("");
  return keys;
}

std::set<std::string> MessageKeysOfTheCode() {
  std::set<std::string> keys;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSources)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    for (const auto& k : TranslatedLiterals(ReadBytes(entry.path()))) keys.insert(k);
  }
  // What reaches a translation call through a variable: the runtime words and the numbered
  // messages, asked of their own code.
  const auto collect = [&keys](const std::string& s) {
    keys.insert(s);
    return s;
  };
  RuntimeWords words;
  TranslateRuntimeWords(words, collect);
  CutDialogState cut;
  for (int tip = 0; tip < 100; ++tip) NumberedMessage(tip, collect, cut);
  MinimizedBalloonText(collect);
  NotInstalledText(collect);
  for (HotkeyVerdict v : {HotkeyVerdict::NeedsCtrlOrAlt, HotkeyVerdict::WindowsKey, HotkeyVerdict::ReservedBySystem})
    HotkeyVerdictText(v, collect);
  return keys;
}

// Arguments of translation calls that hold no literal: texts that reach the lookup through a
// variable. Declarations (with a type) and the tray's message translation are not lookups.
std::set<std::string> VariableArguments(const std::string& code) {
  std::set<std::string> out;
  ForEachTranslationCall(code, [&](size_t start, size_t at) {
    if (code.compare(start >= 7 ? start - 7 : 0, 7, "tray_->") == 0) return;
    int depth = 0;
    size_t i = at;
    for (; i < code.size(); ++i) {
      if (code[i] == '(') ++depth;
      if (code[i] == ')' && --depth == 0) break;
    }
    std::string arg = code.substr(at + 1, i - at - 1);
    if (arg.empty() || arg.find('"') != std::string::npos || arg.find("std::") != std::string::npos ||
        arg.find("const ") != std::string::npos)
      return;
    // The lookup's own (language, text) form forwards its caller's text.
    const size_t comma = arg.rfind(',');
    if (comma != std::string::npos) arg = arg.substr(comma + 1);
    arg = Trim(arg);
    // "LPARAM lp": a parameter of a declaration.
    const size_t blank = arg.find(' ');
    if (blank != std::string::npos && blank > 0 && IsIdentChar(arg[blank - 1]) && blank + 1 < arg.size() &&
        IsIdentChar(arg[blank + 1]))
      return;
    out.insert(arg);
  });
  return out;
}

std::vector<std::filesystem::path> LanguageFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kLanguages))
    if (entry.path().extension() == ".lng") files.push_back(entry.path());
  return files;
}

TEST(TranslatedLiterals, FindsTheCallsTheCodeUses) {
  const std::string code =
      "a = host_.Translate(\"One\") + \"not this\";\n"
      "b = Tr(\"Two \"\n  \"joined\"); T(paused ? \"Three\" : \"Four\");\n"
      "TranslateMessage(&msg); MyTranslate(\"no\"); tr(Widen(\"Five\"), x);\n"
      "std::string T(const std::string& english) { return host_.Translate(english); }\n";
  EXPECT_EQ(TranslatedLiterals(code), (std::set<std::string>{"One", "Two joined", "Three", "Four", "Five"}));
}

// A text handed to the lookup in a variable is missed by the literal scan: the only variables
// allowed are the parameters of functions that forward a caller's text (whose callers the scan
// or MessageKeysOfTheCode covers).
TEST(LanguageFiles, NoTextReachesTheLookupThroughAnUncheckedVariable) {
  // "*word": the runtime words, which MessageKeysOfTheCode asks TranslateRuntimeWords for.
  const std::set<std::string> forwarding = {"s", "english", "text", "*word"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSources)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    for (const auto& arg : VariableArguments(ReadBytes(entry.path())))
      EXPECT_TRUE(forwarding.count(arg)) << entry.path().filename() << " passes " << arg << " to the lookup";
  }
  EXPECT_EQ(VariableArguments("a = host_.Translate(why); b = T(s); tray_->Translate(wp, lp);\n"
                              "TrayEvent Translate(WPARAM wp, LPARAM lp);"),
            (std::set<std::string>{"why", "s"}));
}

// The lookup ignores case: two keys that differ only in case are one key, and one of the two
// texts would never be translated.
TEST(LanguageFiles, NoTwoKeysDifferOnlyInCase) {
  std::map<std::string, std::string> seen;
  for (const auto& key : MessageKeysOfTheCode()) {
    const auto [it, fresh] = seen.emplace(ToUpperAscii(key), key);
    EXPECT_TRUE(fresh) << "\"" << key << "\" and \"" << it->second << "\"";
  }
  for (const auto& file : LanguageFiles()) {
    const std::string text = DecodeIniBytes(ReadBytes(file), DecodeLatin1);
    std::map<std::string, std::string> keys;
    std::string section;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      line = Trim(line);
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        section = line;
        continue;
      }
      const std::string key = Trim(line.substr(0, line.find('=')));
      const auto [it, fresh] = keys.emplace(section + ToUpperAscii(key), key);
      EXPECT_TRUE(fresh) << file.filename() << " " << section << " has \"" << key << "\" and \"" << it->second << "\"";
    }
  }
}

TEST(LanguageFiles, EveryMessageOfTheCodeIsTranslatedInEveryFile) {
  const std::set<std::string> keys = MessageKeysOfTheCode();
  // Sanity: the scan sees the code (a few keys from different places).
  for (const char* k : {"Screen Recording Failed!", "Click here to select", "Do you want to cut the video?", "Unmute",
                        "Fullscreen snapshot saved:", "Cancel area selection"})
    EXPECT_TRUE(keys.count(k)) << k;
  const auto files = LanguageFiles();
  ASSERT_GE(files.size(), 4u);
  for (const auto& file : files) {
    const std::string bytes = ReadBytes(file);
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE") << file << " is not UTF-16 with its byte-order mark";
    const std::string text = DecodeIniBytes(bytes, DecodeLatin1);
    for (const auto& key : keys) {
      const auto value = IniLookup(text, "Messages", key);
      EXPECT_TRUE(value && !value->empty()) << file.filename() << " lacks [Messages] " << key;
    }
  }
}

}  // namespace
}  // namespace krv
