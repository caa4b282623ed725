/*
 * Compares the recorder's ffmpeg command line with the expected text, piece by piece and as a
 * whole, and tests the helpers that supply its parts: encoder name, preset and quality tables,
 * watermark filter, font file, audio device and output name. The command-line tests start from one
 * filled-in set of inputs and change single fields, so a difference in the result comes from that
 * field. Much of the rest is about escaping, since a watermark text or font path passes through
 * several parsers before it is used. The output name tests cover what Windows does not accept in a
 * name and how long one may be.
 */
#include "recording/encoder_command.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace krv {
namespace {

// Returned by value, so each test can change its own copy. Preset 0 and quality 2 are the indexes
// that appear as "ultrafast" and "-crf 22" in the expected line.
RecorderCommandInputs DefaultFullDisplay() {
  RecorderCommandInputs in;
  in.addonFolder = "C:\\Program Files\\MPlayer Addon";
  in.encoderFileName = EncoderFileName();
  in.frameRate = 30;
  in.width = 1920;
  in.height = 1080;
  in.recAudio = true;
  in.audioCodec = 0;
  // With no device chosen this gives the desktop audio capture name used in the expected command.
  in.audioDeviceId = ResolveAudioDeviceId("", false);
  in.preset = 0;
  in.quality = 2;
  in.outputFile = "C:\\users\\root\\Documents\\Korvane Screen Recorder\\Videos\\Video_20250307_090502.mp4";
  return in;
}

// Folder and file name are joined and quoted as one, because the path holds blanks. "-n" makes
// ffmpeg stop rather than overwrite an existing file. The buffer size and "-f dshow" are input
// options and must stand before "-i".
const std::string kEncoder = "\"C:\\Program Files\\MPlayer Addon\\ffmpeg.exe\" -n -rtbufsize 100M -f dshow";
// The expression forces a key frame every two seconds: n_forced counts those made so far, so the
// next is due at 0, 2, 4 and so on.
const std::string kTail =
    " -vcodec libx264 -r 30 -threads 0 -preset ultrafast -crf 22 -pix_fmt yuv420p"
    " -force_key_frames \"expr:gte(t,n_forced*2)\" -max_muxing_queue_size 4096";
const std::string kOutput =
    " \"C:\\users\\root\\Documents\\Korvane Screen Recorder\\Videos\\Video_20250307_090502.mp4\"";

TEST(EncoderCommandLine, DefaultFullDisplayWithDesktopAudio) {
  EXPECT_EQ(BuildRecorderCommandLine(DefaultFullDisplay()),
            kEncoder + " -framerate 30 -i video=\"krvscreenrecorder\":audio=\"krvaudiorecorder\"" + kTail + kOutput);
}

TEST(EncoderCommandLine, AudioCodecAndAudioOff) {
  auto mp3 = DefaultFullDisplay();
  mp3.audioCodec = 1;
  // The codec options follow the video options and come before the output name, because ffmpeg
  // applies output options to the file named after them.
  EXPECT_EQ(BuildRecorderCommandLine(mp3), kEncoder + " -framerate 30 -i video=\"krvscreenrecorder\":audio=\"krvaudiorecorder\"" +
                                               kTail + " -c:a libmp3lame -qscale:a 0" + kOutput);

  auto off = mp3;  // the MP3 choice does not matter without audio
  off.recAudio = false;
  EXPECT_EQ(BuildRecorderCommandLine(off), kEncoder + " -framerate 30 -i video=\"krvscreenrecorder\"" + kTail + kOutput);
}

TEST(EncoderCommandLine, FrameRatePresetQualityAndOddSize) {
  auto in = DefaultFullDisplay();
  in.frameRate = 60;
  in.preset = 8;
  in.quality = 0;
  // yuv420p stores colour at half the width and height, which an odd size cannot provide, so the
  // pixel format option has to be left out.
  in.width = 641;
  const std::string cmd = BuildRecorderCommandLine(in);
  EXPECT_NE(cmd.find(" -framerate 60 -i video="), std::string::npos);
  EXPECT_NE(cmd.find(" -vcodec libx264 -r 60 -threads 0 -preset veryslow -crf 16 -force_key_frames"), std::string::npos)
      << cmd;
  EXPECT_EQ(cmd.find("-pix_fmt"), std::string::npos);
}

TEST(EncoderCommandLine, TextWatermarkWithAndWithoutBox) {
  auto in = DefaultFullDisplay();
  in.watermarkType = 1;
  in.watermarkText = "Korvane Screen Recorder";
  in.fontFile = "C:\\Windows\\Fonts\\arial.ttf";
  in.fontSize = "20";
  in.textColor = "FFFFFF";
  in.boxColor = "000000";
  // The position brings its own leading blank, so the builder adds only the colon in front of it.
  in.position = " x=w-tw-10: y=h-th-10";
  // The filter goes between the input and the encoder options. After the C++ escapes are resolved,
  // the drive colon has two backslashes before it; a bare colon would end the fontfile value
  // there.
  const std::string filter =
      " -filter_complex \"[0:v]drawtext=fontfile=C\\\\:/Windows/Fonts/arial.ttf:text='Korvane Screen Recorder':"
      " fontcolor=0xFFFFFF: fontsize=20: box=1: boxcolor=0x000000@0.5: boxborderw=5:"
      " shadowcolor=black:shadowx=2:shadowy=1: x=w-tw-10: y=h-th-10\"";
  EXPECT_EQ(BuildRecorderCommandLine(in),
            kEncoder + " -framerate 30 -i video=\"krvscreenrecorder\":audio=\"krvaudiorecorder\"" + filter + kTail + kOutput);

  // Without the box all three of its options go, so the shadow follows the font size directly.
  in.boxUse = false;
  EXPECT_NE(WatermarkOption(in).find("fontsize=20: shadowcolor=black"), std::string::npos) << WatermarkOption(in);
}

TEST(EncoderCommandLine, ImageWatermarkPathInQuotes) {
  auto in = DefaultFullDisplay();
  in.watermarkType = 2;
  in.picture = "C:\\My Pictures\\logo.png";
  in.position = " (main_w-overlay_w)/2:(main_h-overlay_h)/2";
  // The picture is a second input. It must come after the capture, since overlay draws its second
  // input on top of its first.
  EXPECT_EQ(WatermarkOption(in),
            " -i \"C:\\My Pictures\\logo.png\" -filter_complex \"overlay= (main_w-overlay_w)/2:(main_h-overlay_h)/2\"");
  const std::string cmd = BuildRecorderCommandLine(in);
  EXPECT_NE(cmd.find(":audio=\"krvaudiorecorder\" -i \"C:\\My Pictures\\logo.png\" -filter_complex"), std::string::npos);
}

TEST(EncoderCommandLine, DrawtextTextQuoting) {
  // Both columns are C++ literals, so half of the backslashes vanish: a single backslash in the
  // text comes out as four. In the row with a backslash before a double quote those four are
  // doubled to eight, and then the quote adds its own. An apostrophe would close the quoted text,
  // so a backtick takes its place.
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"plain text", "'plain text'"},
      // The specified escapes: colon, double quote, apostrophe.
      {"a:b", "'a\\:b'"},
      {"say \"hi\"", "'say \\\"hi\\\"'"},
      {"it's", "'it`s'"},
      // "%" would start an expansion in drawtext; backslashes pass three parsers.
      {"100% fun", "'100\\\\% fun'"},
      {"C:\\dir", "'C\\:\\\\\\\\dir'"},
      {"end\\", "'end\\\\\\\\'"},
      // Backslashes right before a double quote are doubled for the command-line parser.
      {"\\\"", "'\\\\\\\\\\\\\\\\\\\"'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteDrawtextText(c.text), c.quoted) << c.text;
}

TEST(EncoderCommand, TablesAndEncoderName) {
  // The name starts with a backslash because it is appended straight to the folder.
  EXPECT_EQ(EncoderFileName(), "\\ffmpeg.exe");
  const char* presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                           "medium",    "slow",      "slower",   "veryslow"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(PresetName(i), presets[i]);
  // A lower CRF means better quality and a larger file, so index 0 is the best.
  const char* crf[] = {"16", "19", "22", "25", "30", "35"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(QualityValue(i), crf[i]);
  // Indexes the tables do not hold fall back to the defaults.
  EXPECT_EQ(PresetName(9), "ultrafast");
  EXPECT_EQ(PresetName(-1), "ultrafast");
  EXPECT_EQ(QualityValue(6), "22");
}

TEST(FileTemplate, Expansion) {
  // The order is year, month, day, hour, minute, second.
  const LocalDateTime t{2025, 3, 7, 9, 5, 2};
  EXPECT_EQ(ExpandFileTemplate("Video_%Y%M%D_%h%m%s", "mp4", t), "Video_20250307_090502.mp4");
  // The case of the letter decides: "%m" is the minute, 05, and "%M" the month, 03.
  EXPECT_EQ(ExpandFileTemplate("%m%M", "mp4", t), "0503.mp4");
  // A slash becomes an underscore, but a colon is dropped.
  EXPECT_EQ(ExpandFileTemplate("a/b:c", "mp4", t), "a_bc.mp4");
  // Entities are decoded before forbidden characters are removed; the other way round, the decoded
  // quotes would remain in the name.
  EXPECT_EQ(ExpandFileTemplate("&quot;x&quot;", "mp4", t), "x.mp4");
  // Nothing is left of the blanks, and no replacement name is made up: the result is the extension
  // alone.
  EXPECT_EQ(ExpandFileTemplate("   ", "mp4", t), ".mp4");
  EXPECT_EQ(ExpandFileTemplate("%y %H %S", "png", t), "%y %H %S.png");  // codes are case-sensitive
  // The year is not padded to four digits.
  EXPECT_EQ(ExpandFileTemplate("%Y", "jpg", {999, 12, 31, 23, 59, 59}), "999.jpg");
}

TEST(FileTemplate, CleanFileName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\b/c|d", "a_b_c_d"},
      {"w*h?a\"t<i>s:", "whatis"},
      {"Tom&#39;s &amp; &#34;Jerry&#34; \\u0026 co", "Tom's & Jerry & co"},
      {"line1\r\nline2", "line1 line2"},
      {"lone\rcr\nlf", "lonecrlf"},
      {"  \t padded \x01 ", "padded"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.in), c.out) << c.in;
}

// Windows cannot create a name holding a control character: every one inside becomes "_".
TEST(FileTemplate, EachControlCharacterInsideIsReplaced) {
  const LocalDateTime t{2025, 3, 7, 9, 5, 2};
  // Starts at 1, as a zero character would end a C string. The tab is among them: inside a name it
  // becomes "_" too, not a blank.
  for (int c = 1; c < 0x20; ++c) {
    const std::string in = std::string("a") + static_cast<char>(c) + "b";
    // A lone CR or LF is dropped as before; a CR LF pair becomes a blank.
    const std::string expected = c == '\r' || c == '\n' ? "ab.mp4" : "a_b.mp4";
    EXPECT_EQ(ExpandFileTemplate(in, "mp4", t), expected) << "character " << c;
  }
}

TEST(FileTemplate, DeviceNamesGetAnUnderscore) {
  const LocalDateTime t{2025, 3, 7, 9, 5, 2};
  // Windows reserves these names in any case, so the check ignores case, but the name keeps the
  // spelling it came with.
  std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL", "con", "Nul"};
  // Only the digits 1 to 9 make a reserved port name, which is why COM0 and COM10 count as
  // ordinary names below.
  for (char d = '1'; d <= '9'; ++d) {
    devices.push_back(std::string("COM") + d);
    devices.push_back(std::string("lpt") + d);
  }
  // Windows treats a superscript digit like the plain one; the two bytes are its UTF-8 form.
  devices.push_back("COM\xC2\xB9");  // superscript one
  for (const std::string& device : devices) {
    EXPECT_EQ(ExpandFileTemplate(device, "mp4", t), "_" + device + ".mp4") << device;
    EXPECT_EQ(ExpandFileTemplate(device + ".txt", "mp4", t), "_" + device + ".txt.mp4") << device;
    // An extension does not free a device name. What counts is the part before the first dot, with
    // blanks at its end ignored, so "CON .a.b" is caught as well.
    EXPECT_EQ(ExpandFileTemplate(device + " .a.b", "png", t), "_" + device + " .a.b.png") << device;
  }
  // Names that only look alike are files.
  for (const char* name : {"CONSOLE", "NULL", "COM0", "COM10", "LPT", "xNUL", "AUX_1", "_NUL"})
    EXPECT_EQ(ExpandFileTemplate(name, "mp4", t), std::string(name) + ".mp4") << name;
}

TEST(FileTemplate, TrailingDotsAndBlanksAreDropped) {
  const LocalDateTime t{2025, 3, 7, 9, 5, 2};
  EXPECT_EQ(ExpandFileTemplate("Video...", "mp4", t), "Video.mp4");
  EXPECT_EQ(ExpandFileTemplate("Video . . ", "mp4", t), "Video.mp4");
  EXPECT_EQ(ExpandFileTemplate("a.b.", "mp4", t), "a.b.mp4");
  // Only dots, so the name ends up empty and just the extension remains.
  EXPECT_EQ(ExpandFileTemplate("...", "mp4", t), ".mp4");
  // The dot has to go before the device check, or at least not hide the name: "NUL." becomes "NUL"
  // and gets its underscore.
  EXPECT_EQ(ExpandFileTemplate("NUL.", "mp4", t), "_NUL.mp4");
}

TEST(FileTemplate, LongTemplatesAreCutSoTheFullPathFits) {
  const LocalDateTime t{2025, 3, 7, 9, 5, 2};
  const std::string folder = "C:\\Users\\someone\\Videos\\Korvane";
  // The template is far longer than any room, so the cut must use up exactly what FileNameRoom
  // allows. That figure is for the name without its extension.
  const std::string name = ExpandFileTemplate(std::string(300, 'x'), "mp4", t, FileNameRoom(folder, "mp4"));
  const std::string path = folder + "\\" + name;
  // Room is left for the longest name derived from it ("_999" and ".joining" together).
  EXPECT_EQ(path.size(), kMaxPathLength - kDerivedNameRoom);
  EXPECT_EQ(name.substr(name.size() - 4), ".mp4");

  // Counted as Windows counts: an "é" is one unit, a character beyond the basic plane two,
  // and none is cut in half.
  const std::string accents = ExpandFileTemplate(std::string(150, 'a'), "mp4", t, 10);
  // The limit of 10 covers the letters only; ".mp4" comes on top.
  EXPECT_EQ(accents, "aaaaaaaaaa.mp4");
  std::string wide;
  for (int i = 0; i < 10; ++i) wide += "\xC3\xA9";                  // é
  // Four characters are eight bytes in UTF-8 but four UTF-16 units, so all four fit.
  EXPECT_EQ(ExpandFileTemplate(wide, "mp4", t, 4), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.mp4");
  std::string emoji;
  for (int i = 0; i < 3; ++i) emoji += "\xF0\x9F\x8E\xA5";         // U+1F3A5, a surrogate pair
  // Each character takes two units. Two of them use four, and the fifth unit stays empty because
  // half a pair is not a valid character.
  EXPECT_EQ(ExpandFileTemplate(emoji, "mp4", t, 5), "\xF0\x9F\x8E\xA5\xF0\x9F\x8E\xA5.mp4");
  // 3 * 2 + 1 + 1 = 8. The literal is split because "a" is a hex digit and would otherwise be read
  // as part of the escape before it.
  EXPECT_EQ(Utf16Length(emoji + "\xC3\xA9" "a"), 8u);
  // A cut that ends on a blank or dot drops it; a cut device name keeps its underscore.
  EXPECT_EQ(ExpandFileTemplate("abc. def", "mp4", t, 5), "abc.mp4");
  // The underscore is added before the cut and counts towards the limit, so "_NUL" is shortened to
  // "_NU".
  EXPECT_EQ(ExpandFileTemplate("NUL", "mp4", t, 3), "_NU.mp4");

  // A folder that leaves no room still gives a name of one character.
  EXPECT_EQ(FileNameRoom(std::string(300, 'f'), "mp4"), 1u);
  // A backslash already at the end of the folder is not counted a second time as the separator.
  EXPECT_EQ(FileNameRoom("C:\\V\\", "mp4"), FileNameRoom("C:\\V", "mp4"));
}

TEST(EncoderCommand, LookupFontFile) {
  const std::string folder = "C:\\Windows\\Fonts";
  const std::string userFonts = "C:\\Users\\ann\\AppData\\Local\\Microsoft\\Windows\\Fonts";
  const std::string carlito = "Z:\\usr\\share\\fonts\\truetype\\crosextra\\Carlito-Regular.ttf";
  // One registry entry: the name is the family with its font type in brackets, the data a bare
  // file name or a full path.
  struct Value {
    RegRoot root;
    std::string name, data;
  };
  // The search goes from the user's key to the machine's key, then to Arial, then to other common
  // families. An entry counts only if its file exists, which is why registered entries and
  // existing files are listed apart.
  const struct {
    const char* what;
    std::vector<Value> registered;
    std::set<std::string> files;
    // The family asked for, then the expected path and log note. The note stays empty as long as
    // the family itself was found, even if only in the second key.
    std::string family, file, note;
  } cases[] = {
      {"machine key, bare file name in the fonts folder",
       {{RegRoot::LocalMachine, "Verdana (TrueType)", "verdana.ttf"}},
       {folder + "\\verdana.ttf"}, "Verdana", folder + "\\verdana.ttf", ""},
      {"machine key, full path as Wine registers the host's fonts",
       {{RegRoot::LocalMachine, "Carlito (TrueType)", carlito}}, {carlito}, "Carlito", carlito, ""},
      {"per-user key, full path; it wins over the machine's",
       {{RegRoot::CurrentUser, "Lato (TrueType)", userFonts + "\\Lato-Regular.ttf"},
        {RegRoot::LocalMachine, "Lato (TrueType)", "lato.ttf"}},
       {userFonts + "\\Lato-Regular.ttf", folder + "\\lato.ttf"}, "Lato", userFonts + "\\Lato-Regular.ttf", ""},
      {"per-user file gone: the machine's copy",
       {{RegRoot::CurrentUser, "Lato (TrueType)", userFonts + "\\Lato-Regular.ttf"},
        {RegRoot::LocalMachine, "Lato (TrueType)", "lato.ttf"}},
       {folder + "\\lato.ttf"}, "Lato", folder + "\\lato.ttf", ""},
      {"OpenType registration", {{RegRoot::LocalMachine, "Source Sans (OpenType)", "SourceSans.otf"}},
       {folder + "\\SourceSans.otf"}, "Source Sans", folder + "\\SourceSans.otf", ""},
      {"registered file missing: Arial stands in",
       {{RegRoot::LocalMachine, "Verdana (TrueType)", "verdana.ttf"}, {RegRoot::LocalMachine, "Arial (TrueType)", "arial.ttf"}},
       {folder + "\\arial.ttf"}, "Verdana", folder + "\\arial.ttf",
       "Inf - Watermark font Verdana has no file at " + folder + "\\verdana.ttf; Arial stands in"},
      {"not installed, no Arial: the first common family that has a file",
       {{RegRoot::LocalMachine, "Arial (TrueType)", "arial.ttf"}, {RegRoot::LocalMachine, "DejaVu Sans (TrueType)",
                                                                   "Z:\\usr\\share\\fonts\\DejaVuSans.ttf"}},
       {"Z:\\usr\\share\\fonts\\DejaVuSans.ttf"}, "Calibri", "Z:\\usr\\share\\fonts\\DejaVuSans.ttf",
       "Inf - Watermark font Calibri is not installed; DejaVu Sans stands in"},
      {"no font file at all", {{RegRoot::LocalMachine, "Arial (TrueType)", "arial.ttf"}}, {}, "Arial", "",
       "Inf - Watermark font Arial has no file at " + folder + "\\arial.ttf, and no other font file was found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new registry for each case, so entries of one case cannot serve as a fallback in the next.
    MemoryRegistry reg;
    for (const auto& v : c.registered) reg.WriteString(v.root, kFontsRegistryKey, v.name, v.data);
    // The set of file names answers whether a path exists, so the result does not depend on the
    // fonts of the machine running the test.
    const FontFileChoice font =
        LookupFontFile(reg, c.family, folder, [&](const std::string& path) { return c.files.count(path) != 0; });
    EXPECT_EQ(font.file, c.file);
    EXPECT_EQ(font.note, c.note);
  }
}

TEST(EncoderCommand, FilterFontPath) {
  // Backslashes turn into slashes, which need no escaping, and a network path keeps its two
  // leading ones. The number of backslashes depends on which parsers treat a character as special:
  // two for the colon, three for the apostrophe, one for brackets, comma and semicolon.
  const struct {
    std::string path, value;
  } cases[] = {
      {"C:\\Windows\\Fonts\\arial.ttf", "C\\\\:/Windows/Fonts/arial.ttf"},
      {"Z:\\usr\\share\\fonts\\truetype\\crosextra\\Carlito-Regular.ttf",
       "Z\\\\:/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"},
      // The option parser's quote and the filter-graph parser's separators, escaped at both levels.
      {"C:\\Users\\O'Neil\\Fonts\\a.ttf", "C\\\\:/Users/O\\\\\\'Neil/Fonts/a.ttf"},
      {"C:\\My Fonts [new],x;y\\b.ttf", "C\\\\:/My Fonts \\[new\\]\\,x\\;y/b.ttf"},
      {"\\\\server\\fonts\\c.ttf", "//server/fonts/c.ttf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterFontPath(c.path), c.value) << c.path;
}

TEST(EncoderCommand, ResolveAudioDeviceId) {
  const std::string id = "@device_sw_{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{ABC}";
  // In a dshow input the colon separates the video part from the audio part, so one inside the
  // device id is replaced by an underscore.
  EXPECT_EQ(ResolveAudioDeviceId(id, true), "@device_sw_{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave_{ABC}");
  // The flag decides first: when it is false, even a valid id is ignored in favour of the default
  // device. An empty id leads to the same default with the flag set.
  EXPECT_EQ(ResolveAudioDeviceId(id, false), "krvaudiorecorder");
  EXPECT_EQ(ResolveAudioDeviceId("", true), "krvaudiorecorder");
}

}  // namespace
}  // namespace krv
