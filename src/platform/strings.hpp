/*
 * Trims, changes case, compares, replaces and searches in byte strings, leaving the caller's text
 * unchanged.
 */
#pragma once
// Small text helpers shared by the portable code (ASCII case rules: keys and names here are ASCII).
#include <cctype>
#include <string>
#include <string_view>

namespace krv {

inline std::string Trim(std::string_view s, std::string_view blanks = " \t\r\n") {
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

inline std::string ToLowerAscii(std::string s) {
  // Without the cast, a byte above 127 could reach tolower as a negative number, which is
  // undefined.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline std::string ToUpperAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position and the loop would not end.
  if (from.empty()) return text;
  // The search resumes after the inserted text, so replacing a by aa in aba stops at aabaa.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace krv
