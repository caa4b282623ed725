#pragma once
// Reading the encoder's console lines: values between keys and the label texts they give.
#include <cstdint>
#include <optional>
#include <string>

namespace krv {

// Text between the first `key` in `s` and the first `endKey` after it; empty when either
// is missing.
std::string ValueBetween(const std::string& s, const std::string& key, const std::string& endKey);

// Separators of the user's number format.
struct NumberFormat {
  std::string decimal = ".";
  std::string thousands = ",";
};

// `value` with two decimals and thousands separators ("1,234.50").
std::string FormatTwoDecimals(double value, const NumberFormat& fmt);

// "2.00 MB" below 1023500 kB, else "0.98 GB" style; the units as the language writes them
// (French "Mo", "Go").
std::string SizeLabelValue(int64_t kilobytes, const NumberFormat& fmt, const std::string& mb = "MB",
                           const std::string& gb = "GB");

// Whole decimal numbers with an optional sign; nullopt for anything else or out of range.
std::optional<int64_t> ParseInt64(const std::string& text);
std::optional<int32_t> ParseInt32(const std::string& text);

}  // namespace krv
