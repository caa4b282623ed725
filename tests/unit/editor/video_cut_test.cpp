#include "editor/video_cut.hpp"

#include <gtest/gtest.h>

#include <set>

namespace krv {
namespace {

TEST(VideoCutTest, CommandLineOfARange) {
  const CutRange r = MakeCutRange({0, 0, 10}, {0, 1, 0});
  EXPECT_EQ(r.CutStartSecs, 10);
  EXPECT_EQ(r.CutDurationSecs, 50);
  EXPECT_DOUBLE_EQ(r.CutDuration, 50.0 / 86400);
  EXPECT_EQ(CutCommandLine("C:\\addon\\ffmpeg.exe", r, "D:\\rec\\clip.mp4", "D:\\rec\\clip_edit.mp4"),
            "\"C:\\addon\\ffmpeg.exe\" -ss 10 -y -i \"D:\\rec\\clip.mp4\" -c copy -t 50 \"D:\\rec\\clip_edit.mp4\"");
  EXPECT_EQ(MakeCutRange({1, 2, 3}, {2, 0, 0}).CutStartSecs, 3723);
}

// "Reset Settings" puts the end picker at the length in whole seconds; a range that ends
// there keeps everything to the end of the file, not the length rounded.
TEST(VideoCutTest, ARangeToTheMediaEndKeepsTheRest) {
  const std::string src = "D:\\rec\\clip.mp4", out = "D:\\rec\\clip_edit.mp4";
  const struct {
    double length;
    TimeOfDaySecs end;
    bool toEnd;
  } cases[] = {
      {9.4, {0, 0, 9}, true},    // rounded down: 0.4 s would be lost
      {9.6, {0, 0, 10}, true},   // rounded up
      {9.4, {0, 0, 8}, false},   // ends before the end
      {0, {0, 0, 9}, false},     // length unknown: the range as chosen
      {3600.2, {1, 0, 0}, true},
  };
  for (const auto& c : cases) {
    CutRange r = MakeCutRange({0, 0, 2}, c.end);
    r.CutToEnd = RangeReachesEnd(r, c.length);
    EXPECT_EQ(r.CutToEnd, c.toEnd) << c.length;
    const std::string cmd = CutCommandLine("ffmpeg.exe", r, src, out);
    const std::string want = "\"ffmpeg.exe\" -ss 2 -y -i \"" + src + "\" -c copy" +
                             (c.toEnd ? "" : " -t " + std::to_string(c.end.Seconds() - 2)) + " \"" + out + "\"";
    EXPECT_EQ(cmd, want) << c.length;
  }
  EXPECT_FALSE(RangeReachesEnd(MakeCutRange({0, 0, 9}, {0, 0, 9}), 9.4));  // an empty range stays empty
}

TEST(VideoCutTest, RangeProblems) {
  EXPECT_EQ(CheckCutRange(MakeCutRange({0, 0, 2}, {0, 0, 6})), CutRangeProblem::None);
  EXPECT_EQ(CheckCutRange(MakeCutRange({0, 0, 6}, {0, 0, 6})), CutRangeProblem::Empty);
  EXPECT_EQ(CheckCutRange(MakeCutRange({0, 0, 6}, {0, 0, 2})), CutRangeProblem::Reversed);
}

TEST(VideoCutTest, EditNames) {
  std::set<std::string> existing;
  auto exists = [&](const std::string& p) { return existing.count(p) > 0; };
  EXPECT_EQ(CutOutputName("D:\\rec\\clip.mp4", exists), "D:\\rec\\clip_edit.mp4");
  EXPECT_EQ(CutOutputName("D:\\rec.mp4\\clip", exists), "D:\\rec.mp4\\clip_edit");  // folder keeps its name
  EXPECT_EQ(CutOutputName("D:\\rec\\a.b.mkv", exists), "D:\\rec\\a.b_edit.mkv");
  existing = {"D:\\rec\\clip_edit.mp4", "D:\\rec\\clip_edit_1.mp4"};
  EXPECT_EQ(CutOutputName("D:\\rec\\clip.mp4", exists), "D:\\rec\\clip_edit_2.mp4");
  existing = {"D:\\rec\\clip_edit.mp4"};
  for (int i = 1; i <= 100; ++i) existing.insert("D:\\rec\\clip_edit_" + std::to_string(i) + ".mp4");
  EXPECT_FALSE(CutOutputName("D:\\rec\\clip.mp4", exists));  // every name taken: nothing is overwritten
  existing.erase("D:\\rec\\clip_edit_100.mp4");
  EXPECT_EQ(CutOutputName("D:\\rec\\clip.mp4", exists), "D:\\rec\\clip_edit_100.mp4");
}

TEST(VideoCutTest, OutputLines) {
  EXPECT_EQ(CutProgressText("frame=  100 fps=0.0 size=  1024kB time=00:01:23.45 bitrate=1.0kbits/s"), "00:01:23");
  EXPECT_EQ(CutProgressText("size=1kB time=00:00:05 bitrate=x"), "00:00:05");
  EXPECT_EQ(CutProgressText("time=00:00:05"), "");  // no blank after it
  EXPECT_FALSE(CutProgressText("Stream mapping:"));
  EXPECT_FALSE(CutLogLine("Past duration 0.999 too large"));
  EXPECT_EQ(CutProgressText("Past duration 0.99 time=00:00:07.10 x"), "00:00:07");
  EXPECT_FALSE(CutLogLine("  \r"));
  EXPECT_EQ(CutLogLine("Output #0, mp4"), "Output #0, mp4");
}

TEST(VideoCutTest, SecsToTime) {
  const auto t = SecsToTime(3723.5);  // half to even: 3724
  EXPECT_EQ(t.hour, 1);
  EXPECT_EQ(t.minute, 2);
  EXPECT_EQ(t.second, 4);
  EXPECT_EQ(SecsToTime(2.5).second, 2);
  EXPECT_EQ(SecsToTime(86400).Seconds(), 0);
  EXPECT_EQ(SecsToTime(-1).Seconds(), 0);
}

TEST(VideoCutTest, OnlyAFinishedCutKeepsItsOutput) {
  struct Case {
    uint32_t exitCode;
    bool exiting;
    bool kept;
  };
  // A stop written at the program's exit ends the encoder with 0 on a shortened file.
  for (const Case& c : {Case{0, false, true}, Case{1, false, false}, Case{0, true, false}, Case{1, true, false}}) {
    const CutEnd end = DecideCutEnd(c.exitCode, c.exiting);
    EXPECT_EQ(end.keepOutput, c.kept) << c.exitCode << " " << c.exiting;
    EXPECT_EQ(end.offerPreview, c.kept) << c.exitCode << " " << c.exiting;
  }
}

}  // namespace
}  // namespace krv
