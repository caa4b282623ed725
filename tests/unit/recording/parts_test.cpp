/*
 * Checks the text and number handling around a recording made in several parts. Names of parts, of
 * the list and of the joined file are derived from the final path; the list is written as an
 * ffconcat script and read back; the encoder's output and the joined file's stream ends then
 * decide whether the join counts as good. Paths, lists and output lines are literals here, so the
 * cases need no recording on disk.
 */
#include "recording/parts.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

// The extension gives way to the new suffix. In the last row the only dot belongs to the folder
// v.1, so nothing is cut from noext and the suffix is simply appended.
TEST(Parts, NamesBesideTheRecording) {
  struct Case {
    std::string final_, part2, list;
  } cases[] = {
      {"C:\\V\\Video_20261216_101500.mp4", "C:\\V\\Video_20261216_101500.part2.mp4", "C:\\V\\Video_20261216_101500.parts.txt"},
      {"C:\\My Videos\\it's \xC3\xA9t\xC3\xA9.mp4", "C:\\My Videos\\it's \xC3\xA9t\xC3\xA9.part2.mp4",
       "C:\\My Videos\\it's \xC3\xA9t\xC3\xA9.parts.txt"},
      {"C:\\v.1\\noext", "C:\\v.1\\noext.part2.mp4", "C:\\v.1\\noext.parts.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PartFilePath(c.final_, 2), c.part2);
    EXPECT_EQ(PartListPath(c.final_), c.list);
  }
  // The way back from a list to its recording needs the whole .parts.txt suffix and a name before
  // it; a bare suffix after the folder gives nothing.
  EXPECT_EQ(FinalPathOfPartList("C:\\V\\Video_1.parts.txt"), "C:\\V\\Video_1.mp4");
  EXPECT_EQ(FinalPathOfPartList("C:\\V\\Video_1.txt"), std::nullopt);
  EXPECT_EQ(FinalPathOfPartList("C:\\V\\.parts.txt"), std::nullopt);
}

// Full paths go in and bare names come out, so the result is compared with the names and not with
// the input. An apostrophe can't stand inside single quotes: the quote is closed, an escaped
// apostrophe follows and a new quote opens, which turns it's into 'it'\''s'.
TEST(Parts, ListKeepsEveryCharacterOfTheNamesAndReadsBack) {
  const std::vector<std::string> parts = {"C:\\V\\a b.part1.mp4", "C:\\V\\it's.part2.mp4",
                                          "C:\\V\\\xE6\x97\xA5\xE6\x9C\xAC [1] #2 & 50%.part3.mp4"};
  const std::string text = PartListText(parts);
  EXPECT_EQ(text,
            "ffconcat version 1.0\n"
            "file 'a b.part1.mp4'\n"
            "file 'it'\\''s.part2.mp4'\n"
            "file '\xE6\x97\xA5\xE6\x9C\xAC [1] #2 & 50%.part3.mp4'\n");
  // Names only: the parts lie beside the list, and a list naming other folders is refused.
  const auto back = ParsePartList(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<RecordedPart>{{"a b.part1.mp4", std::nullopt},
                                              {"it's.part2.mp4", std::nullopt},
                                              {"\xE6\x97\xA5\xE6\x9C\xAC [1] #2 & 50%.part3.mp4", std::nullopt}}));
}

// The outpoint line belongs to the file line above it and has six decimals, so 3.733 is written as
// 3.733000 and must still compare equal after reading. A part without an end gets no outpoint
// line, which reads back as nullopt and not as zero.
TEST(Parts, EachPartEndsWhereItsShorterStreamEnds) {
  // The last part may still be recording: it has no end yet and is taken whole.
  const std::vector<RecordedPart> parts = {{"C:\\V\\v.part1.mp4", 3.733}, {"C:\\V\\v.part2.mp4", 5.0},
                                           {"C:\\V\\v.part3.mp4", std::nullopt}};
  const std::string text = PartListText(parts);
  EXPECT_EQ(text,
            "ffconcat version 1.0\n"
            "file 'v.part1.mp4'\noutpoint 3.733000\n"
            "file 'v.part2.mp4'\noutpoint 5.000000\n"
            "file 'v.part3.mp4'\n");
  const auto back = ParsePartList(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<RecordedPart>{{"v.part1.mp4", 3.733}, {"v.part2.mp4", 5.0}, {"v.part3.mp4", std::nullopt}}));
}

// One bad line refuses the whole list; no shorter list of the good lines comes back. A header with
// no part after it is refused too, as are a second outpoint for the same part, a negative one and
// one with trailing characters.
TEST(Parts, ListsThatAreNotOursAreRefused) {
  for (const std::string& text : {std::string(""), std::string("ffconcat version 1.0\n"),
                                 std::string("file 'a.mp4'\n"),  // no header
                                 std::string("ffconcat version 1.0\nfile 'C:\\\\other\\\\a.mp4'\n"),
                                 std::string("ffconcat version 1.0\nfile '..\\\\a.mp4'\n"),
                                 std::string("ffconcat version 1.0\nfile 'open\n"),
                                 std::string("ffconcat version 1.0\nduration 5\n"),
                                 std::string("ffconcat version 1.0\noutpoint 5\nfile 'a.mp4'\n"),  // before any part
                                 std::string("ffconcat version 1.0\nfile 'a.mp4'\noutpoint 5\noutpoint 6\n"),
                                 std::string("ffconcat version 1.0\nfile 'a.mp4'\noutpoint 5s\n"),
                                 std::string("ffconcat version 1.0\nfile 'a.mp4'\noutpoint -1\n"),
                                 std::string("ffconcat version 1.0\nfile 'a.mp4'\noutpoint \n")})
    EXPECT_EQ(ParsePartList(text), std::nullopt) << text;
  // Windows line ends are accepted: the carriage return must not end up in the name or spoil the
  // header.
  EXPECT_TRUE(ParsePartList("ffconcat version 1.0\r\nfile 'a.part1.mp4'\r\n"));
}

// FFmpeg by default picks one stream of a kind, so -map 0 is what carries all of them over, and -c
// copy keeps them from being encoded again. Without -safe 0 the concat demuxer refuses file names
// it deems unsafe. The paths are quoted because a folder may contain spaces.
TEST(Parts, JoinCommandCopiesEveryStream) {
  EXPECT_EQ(JoinCommandLine("C:\\Addon\\ffmpeg.exe", "C:\\My V\\v.parts.txt", "C:\\My V\\v.mp4"),
            "\"C:\\Addon\\ffmpeg.exe\" -y -f concat -safe 0 -i \"C:\\My V\\v.parts.txt\" -map 0 -c copy "
            "\"C:\\My V\\v.mp4\"");
}

TEST(Parts, JoinOutputAndItsVerdict) {
  // One report is filled line by line and then shared by the verdict cases below. The repeated
  // mapping of stream 1 must not add a third entry, and each later time replaces the one before,
  // leaving 8.03 and not 4.0.
  JoinReport r;
  for (const char* line : {"Stream mapping:", "  Stream #0:0 -> #0:0 (copy)", "  Stream #0:1 -> #0:1 (copy)",
                           "  Stream #0:1 -> #0:1 (copy)",  // an unfinished line raised again
                           "frame=  120 fps=0.0 q=-1.0 size=    1024kB time=00:00:04.00 bitrate=2097.2kbits/s",
                           "frame=  241 fps=0.0 q=-1.0 Lsize=    2048kB time=00:00:08.03 bitrate=2089.4kbits/s"})
    ReadJoinOutput(line, r);
  EXPECT_EQ(r.copiedStreams, (std::vector<int>{0, 1}));
  EXPECT_DOUBLE_EQ(r.seconds, 8.03);
  struct Case {
    const char* name;
    uint32_t exit;
    int expected;
    double recorded;
    bool ok;
  } cases[] = {
      {"joined", 0, 2, 8.0, true},
      {"a stream missing", 0, 3, 8.0, false},
      {"the encoder failed (disk full)", 1, 2, 8.0, false},
      {"shorter than recorded", 0, 2, 9.5, false},
      {"longer than recorded", 0, 2, 6.5, false},
  };
  // The report holds 2 streams and 8.03 seconds. Against 8.0 recorded the difference of 0.03
  // passes; against 9.5 it is 1.47 too short and against 6.5 it is 1.53 too long, and both fail. A
  // failing exit code outweighs a report that otherwise fits.
  for (const auto& c : cases) EXPECT_EQ(JoinSucceeded(c.exit, r, c.expected, c.recorded), c.ok) << c.name;
  // 1 * 3600 + 2 * 60 + 3.5 = 3723.5. Minutes above 59 are refused, not carried into the hours.
  EXPECT_EQ(ParseEncoderTime("01:02:03.50"), 3723.5);
  EXPECT_EQ(ParseEncoderTime("N/A"), std::nullopt);
  EXPECT_EQ(ParseEncoderTime("00:61:00.00"), std::nullopt);
}

}  // namespace

TEST(OwnPartIndex, OnlyThePartNamesTheProgramGivesCount) {
  const std::string final = "C:\\V\\Video_1.mp4";
  const std::vector<std::pair<std::string, std::optional<int>>> rows = {
      {"Video_1.part1.mp4", 1},
      {"Video_1.part12.mp4", 12},
      {"Video_1.mp4", std::nullopt},          // the recording itself
      {"Holiday.mp4", std::nullopt},          // somebody else's video
      {"Video_1.part0.mp4", std::nullopt},    // parts count from 1
      {"Video_1.part01.mp4", std::nullopt},
      {"Video_1.part.mp4", std::nullopt},
      {"Video_1.part2.mkv", std::nullopt},
      {"Video_1.part2.mp4.mp4", std::nullopt},
      {"Video_2.part1.mp4", std::nullopt},    // the parts of another recording
      {"video_1.part1.mp4x", std::nullopt},
      {"Video_1.part1234567.mp4", std::nullopt},
  };
  // An index has a single spelling, so a leading zero is refused, and so is a number of seven
  // digits. The name has to match from its first character to its last.
  for (const auto& [name, index] : rows) EXPECT_EQ(OwnPartIndex(final, name), index) << name;
  // Only the last extension is taken off the final path: the dot before 2025 stays part of the
  // name.
  EXPECT_EQ(OwnPartIndex("C:\\V\\Rec.2025.mp4", "Rec.2025.part3.mp4"), 3);
}


TEST(JoinedFileComplete, TheJoinedIndexMustHoldWhatWasRecorded) {
  struct Row {
    const char* name;
    // Where each stream ends, in seconds; nullopt when the file shows no such stream.
    std::optional<double> video, audio;
    // Decides whether a missing audio end is a failure: it is fine in the picture-only row and
    // fatal in the row where sound was recorded.
    bool withSound;
    bool ok;
  };
  const std::vector<Row> rows = {
      {"both streams at the recorded time", 8.0, 7.98, true, true},
      {"picture only, no sound recorded", 8.0, std::nullopt, false, true},
      {"no index", std::nullopt, std::nullopt, true, false},
      {"the sound missing", 8.0, std::nullopt, true, false},
      {"cut short by a second", 7.0, 7.0, true, false},
      {"the sound stops early", 8.0, 5.0, true, false},
      {"longer than recorded", 9.5, 9.5, true, false},
  };
  // Each stream is held against the 8.0 seconds by itself, so a good picture doesn't make up for
  // sound that ends at 5.0. Being 0.02 short passes, a whole second doesn't.
  for (const auto& r : rows) EXPECT_EQ(JoinedFileComplete(r.video, r.audio, r.withSound, 8.0), r.ok) << r.name;
  EXPECT_EQ(JoiningPath("C:\\V\\Video_1.mp4"), "C:\\V\\Video_1.joining.mp4");
  // The joining name is never one of the join's inputs.
  EXPECT_NE(JoiningPath("C:\\V\\Video_1.mp4"), PartFilePath("C:\\V\\Video_1.mp4", 1));
  // Nor is it taken for a numbered part when names are matched against the recording.
  EXPECT_EQ(OwnPartIndex("C:\\V\\Video_1.mp4", "Video_1.joining.mp4"), std::nullopt);
}

}  // namespace krv

