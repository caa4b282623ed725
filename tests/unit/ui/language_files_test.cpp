// The shipped language files against the code: every English message text the program passes
// to a translation call, and every runtime word, has a translation in every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/app_state.hpp"
#include "ui/messages.hpp"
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

// English texts written as literals in the arguments of the translation calls the code uses
// (Translate, Tr, T, tr, translate); adjacent literals are joined as the compiler joins them.
std::set<std::string> TranslatedLiterals(const std::string& code) {
  std::set<std::string> keys;
  for (size_t at = 0; at < code.size(); ++at) {
    if (code[at] != '(' || at == 0) continue;
    size_t start = at;
    while (start > 0 && IsIdentChar(code[start - 1])) --start;
    const std::string name = code.substr(start, at - start);
    if (name != "Translate" && name != "Tr" && name != "T" && name != "tr" && name != "translate") continue;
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
  }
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
  return keys;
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
