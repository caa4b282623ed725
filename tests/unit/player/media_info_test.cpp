/*
 * Parses the text ffmpeg prints about an input and checks the record that comes out, then passes
 * that record on to the helpers for display size, identify lines and the video output line. The
 * player's option parser and the builders of the decoder command lines are tested apart from it.
 * Inputs are literals, so the paths in them are only text, and the cases need no media file. The
 * TEST blocks share nothing but the read-only sample text.
 */
#include "player/media_info.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "player/player_options.hpp"

using namespace krv::player;

namespace {

// The traps come before the real values: the codec tag "0x31637661" looks like a width and height
// pair, and the profile "High 4:4:4 Predictive" holds colons and digits. The closing complaint
// about an output file is what ffmpeg prints when given only an input, so it must not count as a
// failure.
const char* kRecording =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:C:\\v.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:01:05.40, start: 0.000000, bitrate: 812 kb/s\n"
    "    Stream #0:0(und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(tv, bt709), "
    "1280x800 [SAR 1:1 DAR 8:5], 680 kb/s, 30 fps, 30 tbr, 15360 tbn, 60 tbc (default)\n"
    "    Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s (default)\n"
    "At least one output file must be specified\n";

TEST(MediaInfo, ReadsTheEncodersDescription) {
  const auto m = ParseEncoderDescription(kRecording);
  EXPECT_TRUE(m.ok);
  // Of the comma-separated demuxer names only the first is kept.
  EXPECT_EQ(m.demuxer, "mov");
  // 1 minute and 5.40 seconds: 60 + 5.4 = 65.4.
  EXPECT_DOUBLE_EQ(m.length, 65.4);
  EXPECT_TRUE(m.hasVideo);
  EXPECT_EQ(m.videoCodec, "h264");
  EXPECT_EQ(m.width, 1280);
  EXPECT_EQ(m.height, 800);
  EXPECT_DOUBLE_EQ(m.fps, 30);
  EXPECT_TRUE(m.hasAudio);
  EXPECT_EQ(m.sampleRate, 48000);
  EXPECT_EQ(m.channels, 2);
}

// This stream line has no "fps" item, so the rate must come from "25 tbr".
TEST(MediaInfo, FallsBackToTbrAndReadsPixelAspect) {
  const auto m = ParseEncoderDescription(
      "Input #0, avi, from 'x':\n  Duration: N/A, bitrate: N/A\n"
      "    Stream #0:0: Video: mpeg4 (XVID / 0x44495658), yuv420p, 720x576 [SAR 16:15 DAR 4:3], 25 tbr, 25 tbn\n");
  EXPECT_TRUE(m.ok);
  // A duration of "N/A" gives length 0 and is no error.
  EXPECT_DOUBLE_EQ(m.length, 0);
  EXPECT_DOUBLE_EQ(m.fps, 25);
  EXPECT_FALSE(m.hasAudio);
  int w, h;
  // Aspect 0 means the file's own pixel shape: 720 * 16 / 15 = 768, with the height kept.
  DisplaySize(m, 0, &w, &h);
  EXPECT_EQ(w, 768);
  EXPECT_EQ(h, 576);
  // A given aspect replaces the file's: 576 * 16 / 9 = 1024.
  DisplaySize(m, 16.0 / 9, &w, &h);
  EXPECT_EQ(w, 1024);
}

TEST(MediaInfo, FilesThatCannotBeOpened) {
  // Besides ffmpeg's own errors, a file with neither video nor audio and an empty text must also
  // fail with a message.
  const char* texts[] = {
      "file:C:\\missing.mp4: No such file or directory\n",
      "file:C:\\junk.mp4: Invalid data found when processing input\n",
      "Input #0, mov, from 'x':\n  Duration: 00:00:01.00\n    Stream #0:0: Data: none\n",
      "",
  };
  for (const char* t : texts) {
    const auto m = ParseEncoderDescription(t);
    EXPECT_FALSE(m.ok) << t;
    EXPECT_FALSE(m.error.empty()) << t;
  }
}

TEST(MediaInfo, IdentifyLinesCarryWhatTheEditorReads) {
  const auto m = ParseEncoderDescription(kRecording);
  const auto lines = IdentifyLines(m, "C:\\v.mp4");
  // Whole lines are compared, so the two decimals of the length count; the order of the lines does
  // not.
  for (const char* want : {"ID_LENGTH=65.40", "ID_VIDEO_ID=0", "ID_AUDIO_ID=1", "ID_VIDEO_WIDTH=1280",
                           "ID_VIDEO_HEIGHT=800", "ID_FILENAME=C:\\v.mp4"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  EXPECT_EQ(VideoOutLine(m, 0), "VO: [krv] 1280x800 => 1280x800 BGRA");
  // The height stays and the width is rounded: 800 * 4 / 3 = 1066.67 gives 1067.
  EXPECT_EQ(VideoOutLine(m, 4.0 / 3), "VO: [krv] 1280x800 => 1067x800 BGRA");
}

TEST(PlayerArgs, TheEditorsCommandLine) {
  // The unknown "-vf" must not swallow the argument after it, or "-v" would be lost and verbose
  // stay off. The "-font" value, in contrast, has to be consumed, so that it is not taken for the
  // file.
  const auto o = ParsePlayerArgs({"-quiet", "-slave", "-identify", "-wid", "655398", "-colorkey", "0x101010",
                                  "-framedrop", "-autosync", "100", "-vo", "direct3d", "-font",
                                  "C:\\windows\\Fonts\\Arial.ttf", "-idx", "-nosound", "-aspect", "16:9",
                                  "-vf", "-v", "C:\\My Videos\\a.mp4"});
  EXPECT_TRUE(o.quiet && o.slave && o.identify && o.frameDrop && o.reIndex && o.noSound && o.verbose);
  EXPECT_EQ(o.wid, 655398u);
  EXPECT_EQ(o.colorKey, 0x101010u);
  EXPECT_EQ(o.autoSync, 100);
  EXPECT_EQ(o.videoOut, "direct3d");
  EXPECT_NEAR(o.aspect, 16.0 / 9, 1e-9);
  EXPECT_EQ(o.file, "C:\\My Videos\\a.mp4");
  ASSERT_EQ(o.messages.size(), 1u);
  EXPECT_EQ(o.messages[0], "Unknown option -vf ignored.");
}

TEST(PlayerArgs, AudioOutputsAndMalformedValues) {
  EXPECT_TRUE(ParsePlayerArgs({"-ao", "null", "f"}).noSound);
  EXPECT_FALSE(ParsePlayerArgs({"-ao", "win32", "f"}).noSound);
  // Four messages: three malformed values, the colour being one above the 24-bit limit 0xFFFFFF,
  // and a last "-wid" with no value behind it. Each option keeps its default.
  const auto o = ParsePlayerArgs({"-wid", "abc", "-aspect", "x:0", "-colorkey", "0x1000000", "f", "-wid"});
  EXPECT_EQ(o.wid, 0u);
  EXPECT_EQ(o.aspect, 0);
  EXPECT_EQ(o.colorKey, 0x101010u);
  EXPECT_EQ(o.messages.size(), 4u);
  EXPECT_DOUBLE_EQ(ParseAspect("2.35:1"), 2.35);
}

TEST(DecoderCommands, QuoteNamesAndReadOnlyFiles) {
  EXPECT_EQ(QuoteArg("plain"), "plain");
  EXPECT_EQ(QuoteArg("C:\\My Videos\\a.mp4"), "\"C:\\My Videos\\a.mp4\"");
  // A backslash before the closing quote is doubled, since Windows argument parsing would
  // otherwise read the pair as a literal quote and run on.
  EXPECT_EQ(QuoteArg("C:\\dir \\"), "\"C:\\dir \\\\\"");
  EXPECT_EQ(QuoteArg(""), "\"\"");
  const auto v = VideoDecoderCommand("C:\\A B\\ffmpeg.exe", "http://x/y", 12.5, 640, 400, 30, {});
  EXPECT_EQ(v.rfind("\"C:\\A B\\ffmpeg.exe\" ", 0), 0u);
  // The "file:" prefix makes ffmpeg open even a name that looks like a URL as a local file. "-ss"
  // stands before "-i" so that it seeks in the input.
  EXPECT_NE(v.find(" -ss 12.500 -i file:http://x/y "), std::string::npos);
  EXPECT_NE(v.find("-vf scale=640:400 -r 30.000 -pix_fmt bgra -f rawvideo -"), std::string::npos);
  // Percent offsets become filter values: brightness -50 / 100 = -0.50, contrast 1 + 0 / 100 =
  // 1.00, saturation 1 + 20 / 100 = 1.20.
  EXPECT_NE(VideoDecoderCommand("f", "a", 0, 2, 2, 25, {-50, 0, 20}).find(",eq=brightness=-0.50:contrast=1.00:saturation=1.20"),
            std::string::npos);
  EXPECT_EQ(VideoDecoderCommand("f", "a", 0, 2, 2, 25, {}).find("-ss"), std::string::npos);
  const auto a = AudioDecoderCommand("ffmpeg.exe", "a.mp4", 0, 48000, 2, 1.0);
  EXPECT_NE(a.find("-ac 2 -ar 48000 -f s16le"), std::string::npos);
  EXPECT_EQ(a.find("atempo"), std::string::npos);
}

// Each factor stays between 0.5 and 2, and the product is the wanted speed: 6 = 2 * 2 * 1.5 and
// 0.25 = 0.5 * 0.5. Normal speed needs no filter at all.
TEST(DecoderCommands, TempoChainsStayInTheFiltersRange) {
  EXPECT_EQ(TempoFilter(1.0), "");
  EXPECT_EQ(TempoFilter(1.5), "atempo=1.5000");
  EXPECT_EQ(TempoFilter(4.0), "atempo=2.0000,atempo=2.0000");
  EXPECT_EQ(TempoFilter(6.0), "atempo=2.0000,atempo=2.0000,atempo=1.5000");
  EXPECT_EQ(TempoFilter(0.25), "atempo=0.5000,atempo=0.5000");
}

}  // namespace
