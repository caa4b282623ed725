// The watermark text reaches the encoder's drawtext filter literally, whatever it holds:
// a frame drawn from the quoted command-line text must equal one drawn from a text file
// read without any expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/process_runner.hpp"
#include "recording/encoder_command.hpp"
#include "platform/strings.hpp"
#include "win_support.hpp"

namespace krv {
namespace {

using wintest::PumpUntil;

class DrawtextLiteral : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The filter reads the font from the system font folder, as an installed font would be.
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring fonts = std::wstring(windows) + L"\\Fonts";
    CreateDirectoryW(fonts.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(kHostFont, (fonts + L"\\krvtest.ttf").c_str(), FALSE));
    fontFile = Narrow(fonts) + "\\krvtest.ttf";
    CreateDirectoryW(L"C:\\krvtext", nullptr);
  }

  static constexpr const wchar_t* kHostFont = L"Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";
  static inline std::string fontFile;

  // Renders one frame with `watermarkOption` and returns its RGB bytes.
  std::string Render(const std::string& watermarkOption, const std::string& name) {
    const std::string out = "C:\\krvtext\\" + name + ".rgb";
    DeleteFileW(Widen(out).c_str());
    ProcessRunner::Options o;
    o.commandLine = "\"" + wintest::EncoderFolder() + "\\ffmpeg.exe\" -y -f lavfi -i color=c=blue:s=480x80:d=1" +
                    watermarkOption + " -frames:v 1 -f rawvideo -pix_fmt rgb24 \"" + out + "\"";
    std::optional<uint32_t> code;
    output.clear();
    std::string error;
    EXPECT_TRUE(runner->Run(
        o, [this](const std::string& l, bool) { output += l + "\n"; }, [&](uint32_t c) { code = c; }, &error))
        << error;
    EXPECT_TRUE(PumpUntil([&] { return code.has_value(); }, 60000));
    EXPECT_EQ(code.value_or(99), 0u) << o.commandLine << "\n" << output;
    return wintest::ReadText(out);
  }

  RecorderCommandInputs Inputs(const std::string& text) {
    RecorderCommandInputs in;
    in.watermarkType = 1;
    in.watermarkText = text;
    in.fontFile = fontFile;
    in.fontSize = "24";
    in.position = " x=0+10: y=0+10";
    return in;
  }

  std::unique_ptr<ProcessRunner> runner = MakeProcessRunner();
  std::string output;
};

TEST_F(DrawtextLiteral, AnyTextAppearsAsTyped) {
  const std::string blank = Render(WatermarkOption(Inputs("")), "blank");
  ASSERT_EQ(blank.size(), 480u * 80u * 3u);
  const char* texts[] = {
      "100% fun",
      "50%% {pts} %{n} %",
      "C:\\path\\to\\",
      "trailing\\",
      "say \"hi\" \\\" end\\\\\"",
      "a:b;c,d[e]f=g'h",
      "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac",
  };
  int i = 0;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const RecorderCommandInputs in = Inputs(text);
    const std::string quoted = WatermarkOption(in);
    const std::string viaQuotes = Render(quoted, "q" + std::to_string(i));
    EXPECT_EQ(output.find("Stray %"), std::string::npos) << output;

    // The same text read from a file with expansion off; the apostrophe shows as a backtick.
    std::string literal = text;
    std::replace(literal.begin(), literal.end(), '\'', '`');
    const std::string file = "C:\\krvtext\\t" + std::to_string(i) + ".txt";
    {
      std::ofstream(std::filesystem::path(Widen(file)), std::ios::binary) << literal;
    }
    const std::string fromFile =
        ReplaceAll(quoted, ":text=" + QuoteDrawtextText(text),
                   ":textfile=C\\\\:/krvtext/t" + std::to_string(i) + ".txt:expansion=none");
    ASSERT_NE(fromFile, quoted);
    const std::string viaFile = Render(fromFile, "f" + std::to_string(i));
    EXPECT_EQ(viaQuotes.size(), blank.size());
    EXPECT_TRUE(viaQuotes == viaFile) << "the quoted text rendered differently from the literal text";
    EXPECT_FALSE(viaQuotes == blank) << "no text was drawn";
    ++i;
  }
}

TEST_F(DrawtextLiteral, FontFileAnywhereWhateverItsPathHolds) {
  const std::string expected = Render(WatermarkOption(Inputs("Font")), "font");
  // A full path as Wine registers its fonts, and one with every character the filter syntax
  // treats specially (a user name with an apostrophe, brackets, a comma, a semicolon).
  const std::string awkward = "C:\\krv fonts\\O'Neil [x],y;z";
  ASSERT_TRUE(CreateDirectoryW(L"C:\\krv fonts", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CreateDirectoryW(Widen(awkward).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CopyFileW(kHostFont, Widen(awkward + "\\font file.ttf").c_str(), FALSE));
  int i = 0;
  for (const std::string& path : {Narrow(kHostFont), awkward + "\\font file.ttf"}) {
    SCOPED_TRACE(path);
    RecorderCommandInputs in = Inputs("Font");
    in.fontFile = path;
    EXPECT_TRUE(Render(WatermarkOption(in), "path" + std::to_string(i++)) == expected)
        << "the font at this path drew differently";
  }
}

}  // namespace
}  // namespace krv
