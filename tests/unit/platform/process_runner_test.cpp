/*
 * Checks how ConsoleLineAssembler turns chunks of console output into line reports. It keeps the
 * unfinished line and the cursor between Feed calls, and a report carries the whole text so far
 * plus a mark for whether it starts a new line or replaces the previous report. PrintTo stands in
 * krv and not in the unnamed namespace, so that gtest finds it through argument-dependent lookup.
 */
#include "platform/process_runner.hpp"

#include <gtest/gtest.h>

#include "platform/console_lines.hpp"

namespace krv {
namespace {

using Line = ConsoleLineAssembler::Line;
}  // namespace

// Readable failures.
void PrintTo(const ConsoleLineAssembler::Line& l, std::ostream* os) {
  *os << "{\"" << l.text << "\", " << (l.startsOnNewLine ? "new" : "continued") << "}";
}

namespace {
using Lines = std::vector<Line>;

TEST(ConsoleLineAssembler, LinesAcrossChunkSplits) {
  ConsoleLineAssembler a;
  EXPECT_EQ(a.Feed("first line\r\nsec"), (Lines{{"first line", true}, {"sec", true}}));
  // The unfinished line is reported again, as a continuation, when more of it arrives.
  EXPECT_EQ(a.Feed("ond\nthird\n"), (Lines{{"second", false}, {"third", true}}));
  // An empty chunk reports nothing, while a lone line feed is a real, empty line.
  EXPECT_EQ(a.Feed(""), Lines{});
  EXPECT_EQ(a.Feed("\n"), (Lines{{"", true}}));
}

TEST(ConsoleLineAssembler, CarriageReturnRewritesTheLine) {
  ConsoleLineAssembler a;
  EXPECT_EQ(a.Feed("frame=   10 time=00:00:01.00\r"), (Lines{{"frame=   10 time=00:00:01.00", true}}));
  // The new text covers the first ten characters, turning "20" into "30" while the old time stays.
  // The cursor then waits behind the 3, where the next chunk continues.
  EXPECT_EQ(a.Feed("frame=   20 time=00:00:02.00\rframe=   3"), (Lines{{"frame=   30 time=00:00:02.00", false}}));
  EXPECT_EQ(a.Feed("0 time=00:00:03.00\r\n"), (Lines{{"frame=   30 time=00:00:03.00", false}}));
  // Shorter text overwrites only its own width; the rest of the old line stays.
  EXPECT_EQ(a.Feed("abcdef\rXY\n"), (Lines{{"XYcdef", true}}));
  // A chunk that only returns the carriage reports nothing.
  EXPECT_EQ(a.Feed("x\r"), (Lines{{"x", true}}));
  EXPECT_EQ(a.Feed("\r"), Lines{});
}

TEST(ConsoleLineAssembler, BackspaceNulAndBel) {
  ConsoleLineAssembler a;
  // The explicit length is needed because the literal contains a zero byte. The backspace lets "c"
  // replace "b", and the zero and bell bytes each show as a blank.
  EXPECT_EQ(a.Feed(std::string("ab\bc\0d\ae\n", 9)), (Lines{{"ac d e", true}}));
  EXPECT_EQ(a.Feed("\b\bxy\n"), (Lines{{"xy", true}}));  // backspace stops at the line's start
  a.Feed("left over");
  a.Reset();
  EXPECT_EQ(a.Feed("new\n"), (Lines{{"new", true}}));
}


// Raw reports differ with the chunk size, as smaller chunks give more interim states, so what is
// compared is the text left after replacements.
TEST(ConsoleLineAssembler, AnyChunkingGivesTheSameLines) {
  const std::string out = "Input #0, dshow\r\nframe=    1 fps=0.0\rframe=   31 fps= 30\r\nend\n";
  const std::vector<std::string> expected = {"Input #0, dshow", "frame=   31 fps= 30", "end"};
  for (size_t step : {size_t{1}, size_t{2}, size_t{7}, out.size()}) {
    ConsoleLineAssembler a;
    Lines reports;
    for (size_t i = 0; i < out.size(); i += step)
      for (auto& l : a.Feed(std::string_view(out).substr(i, step))) reports.push_back(l);
    EXPECT_EQ(FinalTexts(reports), expected) << "chunk size " << step;
  }
}

// A full piece is closed at kMaxLineLength and the text goes on as a new line.
TEST(ConsoleLineAssembler, ALineWithoutLineFeedStaysBounded) {
  ConsoleLineAssembler a;
  const size_t total = 3 * ConsoleLineAssembler::kMaxLineLength + 100;
  const std::string chunk(ProcessRunner::kChunkSize, 'x');
  Lines reports;
  for (size_t fed = 0; fed < total; fed += chunk.size())
    for (auto& l : a.Feed(chunk)) reports.push_back(l);
  size_t longest = 0;
  for (const auto& l : reports) longest = std::max(longest, l.text.size());
  EXPECT_EQ(longest, ConsoleLineAssembler::kMaxLineLength);
  const auto finals = FinalTexts(reports);
  ASSERT_EQ(finals.size(), 4u);  // three whole pieces and the rest
  EXPECT_EQ(finals[0].size(), ConsoleLineAssembler::kMaxLineLength);
  EXPECT_EQ(a.Feed("\n").size(), 1u);
}

}  // namespace
}  // namespace krv
