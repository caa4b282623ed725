// Win32 implementations behind the portable interfaces, run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/diagnostics_win.hpp"
#include "base/log.hpp"
#include "base/settings_store.hpp"
#include "platform/registry.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

constexpr const char* kKey = "\\Software\\Korvane Screen Recorder Tests";

TEST(SystemRegistry, RoundTripsValuesAndReportsMissingOnes) {
  auto reg = MakeSystemRegistry();
  ASSERT_TRUE(reg->WriteInt(RegRoot::CurrentUser, kKey, "PosTop", -42));
  ASSERT_TRUE(reg->WriteString(RegRoot::CurrentUser, kKey, "Name", "Gr\xC3\xBC\xC3\x9F" "e"));
  EXPECT_EQ(reg->ReadInt(RegRoot::CurrentUser, kKey, "postop"), -42) << "names compare without case";
  EXPECT_EQ(reg->ReadString(RegRoot::CurrentUser, kKey, "Name"), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(reg->ReadInt(RegRoot::CurrentUser, kKey, "Name"), std::nullopt) << "a string is no integer";
  EXPECT_EQ(reg->ReadInt(RegRoot::CurrentUser, kKey, "Missing"), std::nullopt);
  EXPECT_TRUE(reg->DeleteValue(RegRoot::CurrentUser, kKey, "PosTop"));
  EXPECT_TRUE(reg->DeleteValue(RegRoot::CurrentUser, kKey, "PosTop")) << "deleting twice is no error";
  EXPECT_EQ(reg->ReadInt(RegRoot::CurrentUser, kKey, "PosTop"), std::nullopt);
  EXPECT_FALSE(reg->KeyExists(RegRoot::CurrentUser, "\\Software\\No Such Key Here"));
  EXPECT_FALSE(reg->DeleteValue(RegRoot::CurrentUser, "\\Software\\No Such Key Here", "x"));
}

TEST(Text, Utf8Utf16RoundTrip) {
  const std::string s = "Korvane \xE2\x80\x93 \xF0\x9F\x8E\xA5 \xC3\xA9";
  EXPECT_EQ(Narrow(Widen(s)), s);
  EXPECT_EQ(Widen("").size(), 0u);
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = std::filesystem::path(tmp) / L"krv \x00e9t\x00e9 test";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(TempFolder, SettingsAndLogWorkInFoldersWithNonAsciiNames) {
  {
    SettingsStore st(dir_ / L"KorvaneScreenRec.xml");
    st.WriteString("Settings\\RecordingVideoFolder", "C:\\Vid\xC3\xA9os");
  }
  SettingsStore again(dir_ / L"KorvaneScreenRec.xml");
  EXPECT_EQ(again.ReadString("Settings\\RecordingVideoFolder", ""), "C:\\Vid\xC3\xA9os");

  Logger log;
  log.SetPath(dir_ / L"KorvaneScreenRec.log");
  log.SetEnabled(true);
  log.Write("Inf - Silence...");
  std::ifstream in(dir_ / L"KorvaneScreenRec.log", std::ios::binary);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(": Inf - Silence...\r"), std::string::npos) << line;
}

TEST(Diagnostics, WindowsVersionAndFolders) {
  const std::string v = GetWindowsVersionText();
  EXPECT_NE(v.find(" Build("), std::string::npos) << v;
  EXPECT_EQ(ExeFolder().back(), '\\');
  std::string docs;
  ASSERT_TRUE(DocumentsFolder(&docs));
  EXPECT_FALSE(docs.empty());
  EXPECT_EQ(ScaleToDpi(438), MulDiv(438, ScreenDpi(), 96));
}

TEST(Diagnostics, WaitProcessingMessagesKeepsWindowsAliveAndLastsAStep) {
  bool delivered = false;
  HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&delivered));
  SetTimer(w, 1, 10, [](HWND h, UINT, UINT_PTR, DWORD) {
    *reinterpret_cast<bool*>(GetWindowLongPtrW(h, GWLP_USERDATA)) = true;
    KillTimer(h, 1);
  });
  const DWORD start = GetTickCount();
  WaitProcessingMessages(0);
  EXPECT_GE(GetTickCount() - start, 90u) << "one 100 ms step even for 0 ms";
  EXPECT_TRUE(delivered) << "messages are handled while waiting";
  DestroyWindow(w);
}

}  // namespace
}  // namespace krv
