/*
 * Cuts values out of the encoder's text lines, parses them as integers and formats numbers for
 * labels. A caller takes raw text from ValueBetween, trims it, since the parsers refuse blanks,
 * and passes the parsed size to SizeLabelValue.
 */
#include "recording/progress.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace krv {

std::string ValueBetween(const std::string& s, const std::string& key, const std::string& endKey) {
  const size_t p = s.find(key);
  if (p == std::string::npos) return {};
  const size_t start = p + key.size();
  const size_t q = s.find(endKey, start);
  if (q == std::string::npos) return {};
  return s.substr(start, q - start);
}

std::string FormatTwoDecimals(double value, const NumberFormat& fmt) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(value));
  std::string digits = buf;
  const size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  const std::string frac = digits.substr(dot + 1);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in where a multiple of three digits remains: "1234567" gets one before the
    // 2 and the 5.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += fmt.thousands;
    grouped += whole[i];
  }
  // Tests the rounded digits, so -0.001 shows as "0.00" without a minus.
  const bool negative = value < 0 && digits.find_first_not_of("0.") != std::string::npos;
  return (negative ? "-" : "") + grouped + fmt.decimal + frac;
}

std::string SizeLabelValue(int64_t kb, const NumberFormat& fmt, const std::string& mb, const std::string& gb) {
  // The limit keeps MB values below 1000: 1023499 kB is 999.51 MB, 1023500 kB is 0.98 GB.
  if (kb < 1023500) return FormatTwoDecimals(static_cast<double>(kb) / 1024.0, fmt) + " " + mb;
  return FormatTwoDecimals(static_cast<double>(kb) / 1048576.0, fmt) + " " + gb;
}

std::optional<int64_t> ParseInt64(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::optional<int32_t> ParseInt32(const std::string& text) {
  auto v = ParseInt64(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(*v);
}

}  // namespace krv
