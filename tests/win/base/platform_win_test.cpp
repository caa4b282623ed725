// Win32 implementations behind the portable interfaces, run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/diagnostics_win.hpp"
#include "base/log.hpp"
#include "base/settings_location_win.hpp"
#include "base/settings_store.hpp"
#include "platform/registry.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

// The tests keep to this key under the current user's root, so they need no administrator rights.
// The leading backslash is part of the path form the registry interface takes.
constexpr const char* kKey = "\\Software\\Korvane Screen Recorder Tests";

TEST(SystemRegistry, RoundTripsValuesAndReportsMissingOnes) {
  auto reg = MakeSystemRegistry();
  ASSERT_TRUE(reg->WriteInt(RegRoot::CurrentUser, kKey, "PosTop", -42));
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // so "\x9Fe" would be read as one oversized character.
  ASSERT_TRUE(reg->WriteString(RegRoot::CurrentUser, kKey, "Name", "Gr\xC3\xBC\xC3\x9F" "e"));
  EXPECT_EQ(reg->ReadInt(RegRoot::CurrentUser, kKey, "postop"), -42) << "names compare without case";
  EXPECT_EQ(reg->ReadString(RegRoot::CurrentUser, kKey, "Name"), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(reg->ReadInt(RegRoot::CurrentUser, kKey, "Name"), std::nullopt) << "a string is no integer";
  EXPECT_EQ(reg->ReadInt(RegRoot::CurrentUser, kKey, "Missing"), std::nullopt);
  EXPECT_TRUE(reg->DeleteValue(RegRoot::CurrentUser, kKey, "PosTop"));
  EXPECT_TRUE(reg->DeleteValue(RegRoot::CurrentUser, kKey, "PosTop")) << "deleting twice is no error";
  EXPECT_EQ(reg->ReadInt(RegRoot::CurrentUser, kKey, "PosTop"), std::nullopt);
  EXPECT_FALSE(reg->KeyExists(RegRoot::CurrentUser, "\\Software\\No Such Key Here"));
  // A missing value in an existing key counts as deleted, but a missing key makes the same call
  // fail.
  EXPECT_FALSE(reg->DeleteValue(RegRoot::CurrentUser, "\\Software\\No Such Key Here", "x"));
}

TEST(Text, Utf8Utf16RoundTrip) {
  // Covers three encoded lengths: the dash takes three UTF-8 bytes and one UTF-16 unit, the camera
  // four bytes and a surrogate pair, the accented e two bytes and one unit.
  const std::string s = "Korvane \xE2\x80\x93 \xF0\x9F\x8E\xA5 \xC3\xA9";
  EXPECT_EQ(Narrow(Widen(s)), s);
  EXPECT_EQ(Widen("").size(), 0u);
}

// Gives each test its own run of a folder whose name holds accents and spaces. Objects local to a
// test body are destroyed before TearDown, so the files they hold open are closed by the time the
// folder is deleted.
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
    // The inner block destroys this store before the next one opens the file, so the value read
    // back can only have come from disk.
    SettingsStore st(dir_ / L"KorvaneScreenRec.xml");
    st.WriteString("Settings\\RecordingVideoFolder", "C:\\Vid\xC3\xA9os");
  }
  SettingsStore again(dir_ / L"KorvaneScreenRec.xml");
  EXPECT_EQ(again.ReadString("Settings\\RecordingVideoFolder", ""), "C:\\Vid\xC3\xA9os");

  Logger log;
  log.SetPath(dir_ / L"KorvaneScreenRec.log");
  log.SetEnabled(true);
  log.Write("Inf - Silence...");
  // Binary mode keeps the carriage return visible. getline strips just the line feed, so the
  // search below also proves the CR LF line ending.
  std::ifstream in(dir_ / L"KorvaneScreenRec.log", std::ios::binary);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(": Inf - Silence...\r"), std::string::npos) << line;
}

// Another program holds the file open without sharing: it is there, so it is neither read as
// missing nor replaced by the defaults, and every save says so.
TEST_F(TempFolder, ALockedSettingsFileIsNeverReplaced) {
  const std::filesystem::path file = dir_ / L"KorvaneScreenRec.xml";
  const std::string bytes = "<Configuration><Settings><RecVideoFPS>2</RecVideoFPS></Settings></Configuration>";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the exclusive open below.
  std::ofstream(file, std::ios::binary) << bytes;
  std::vector<std::string> failures;
  {
    // A share mode of 0 makes every other open fail until the handle is closed.
    HANDLE lock = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    SettingsStore store(file);
    store.SetOnSaveFailed([&](const std::string& why) { failures.push_back(why); });
    // 6 is the fallback passed in. The file says 2, so getting 6 shows the content was not read.
    EXPECT_EQ(store.ReadInteger("Settings\\RecVideoFPS", 6), 6);
    EXPECT_NE(store.LoadProblem().find("cannot be read"), std::string::npos) << store.LoadProblem();
    // The lock goes before the write, so the file could be replaced by now. The store must hold
    // back because its load failed, and report that once.
    CloseHandle(lock);
    store.WriteInteger("Settings\\RecVideoPreset", 3);
  }
  ASSERT_EQ(failures.size(), 1u);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

  // The place probe (Wine lets root write a read-only file, so that row is the native table's).
  WinSettingsFolderAccess fs;
  const SettingsFileState there = fs.Probe(Narrow(file.wstring()));
  EXPECT_TRUE(there.exists && there.writable);
  EXPECT_FALSE(std::filesystem::exists(dir_ / L"KorvaneScreenRec.xml.tmp")) << "the probe leaves nothing";
  EXPECT_FALSE(fs.Probe(Narrow((dir_ / L"none.xml").wstring())).exists);
}

TEST(Diagnostics, WindowsVersionAndFolders) {
  const std::string v = GetWindowsVersionText();
  EXPECT_NE(v.find(" Build("), std::string::npos) << v;
  EXPECT_EQ(ExeFolder().back(), '\\');
  std::string docs;
  ASSERT_TRUE(DocumentsFolder(&docs));
  EXPECT_FALSE(docs.empty());
  // MulDiv rounds to the nearest integer: at 120 DPI, 438 * 120 / 96 is 547.5 and gives 548, where
  // plain integer division would give 547.
  EXPECT_EQ(ScaleToDpi(438), MulDiv(438, ScreenDpi(), 96));
}

TEST(Diagnostics, WaitProcessingMessagesKeepsWindowsAliveAndLastsAStep) {
  bool delivered = false;
  HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&delivered));
  // A timer callback runs only when the thread dispatches its messages, so the flag turns true
  // only if the wait pumps them. The lambda captures nothing, as a TIMERPROC requires, and finds
  // the flag through the window's user data.
  SetTimer(w, 1, 10, [](HWND h, UINT, UINT_PTR, DWORD) {
    *reinterpret_cast<bool*>(GetWindowLongPtrW(h, GWLP_USERDATA)) = true;
    KillTimer(h, 1);
  });
  const DWORD start = GetTickCount();
  WaitProcessingMessages(0);
  // The limit is below 100 because GetTickCount advances in steps of roughly 10 to 16 ms.
  EXPECT_GE(GetTickCount() - start, 90u) << "one 100 ms step even for 0 ms";
  EXPECT_TRUE(delivered) << "messages are handled while waiting";
  DestroyWindow(w);
}

}  // namespace
}  // namespace krv
