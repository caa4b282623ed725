/*
 * Checks the small helpers that turn the encoder's status line into what is displayed: cutting a
 * value out of the line, reading it as a whole number and writing a size in kilobytes as a label.
 */
#include "recording/progress.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

// The text comes back untrimmed, and an empty result stands both for a key not found and for an
// empty value.
TEST(ValueBetween, Cases) {
  const std::string line = "frame=  150 fps= 30 q=28.0 size=    2048kB time=00:00:05.00 bitrate=3355.4kbits/s";
  EXPECT_EQ(ValueBetween(line, "time=", " "), "00:00:05.00");
  EXPECT_EQ(ValueBetween(line, "size=", "kB"), "    2048");
  EXPECT_EQ(ValueBetween(line, "fps=", "q="), " 30 ");
  EXPECT_EQ(ValueBetween(line, "missing=", " "), "");
  EXPECT_EQ(ValueBetween("size=N/A time=00:00:00.00", "size=", "kB"), "");  // no end key after the key
  EXPECT_EQ(ValueBetween("kB first size=12", "size=", "kB"), "");           // end key only before the key
  EXPECT_EQ(ValueBetween("a=b=", "a=", "="), "b");
  EXPECT_EQ(ValueBetween("time= ", "time=", " "), "");
}

TEST(SizeLabel, MegabytesAndGigabytes) {
  const NumberFormat en;
  EXPECT_EQ(SizeLabelValue(2048, en), "2.00 MB");
  EXPECT_EQ(SizeLabelValue(0, en), "0.00 MB");
  EXPECT_EQ(SizeLabelValue(1023499, en), "999.51 MB");
  EXPECT_EQ(SizeLabelValue(1023500, en), "0.98 GB");
  // 1048576 kB make one GB, so this is 1234 and a half. In the NumberFormat below the decimal sign
  // comes first, then the thousands sign.
  EXPECT_EQ(SizeLabelValue(1048576LL * 1234 + 524288, en), "1,234.50 GB");
  EXPECT_EQ(SizeLabelValue(1048576LL * 1234567, en), "1,234,567.00 GB");
  EXPECT_EQ(SizeLabelValue(1048576LL * 1234 + 524288, NumberFormat{",", "."}), "1.234,50 GB");
}

// The whole text must be a number that fits; otherwise the result is nullopt, not a clamped or
// partial value.
TEST(ParseInt, StrictDecimal) {
  EXPECT_EQ(ParseInt64("2048"), 2048);
  EXPECT_EQ(ParseInt64("-7"), -7);
  EXPECT_EQ(ParseInt64("+7"), 7);
  EXPECT_EQ(ParseInt64("9.5"), std::nullopt);
  EXPECT_EQ(ParseInt64("N/A"), std::nullopt);
  EXPECT_EQ(ParseInt64(""), std::nullopt);
  EXPECT_EQ(ParseInt64("-"), std::nullopt);
  EXPECT_EQ(ParseInt64("99999999999999999999"), std::nullopt);
  EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt32("2147483648"), std::nullopt);
}

}  // namespace
}  // namespace krv
