// The video editor with a stand-in player under Wine: the paths users take when they change
// their mind (closing during a load), a player that cannot start, odd size answers, and the
// output reader's end.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/diagnostics_win.hpp"
#include "editor/editor_host.hpp"
#include "editor/mplayer_win.hpp"
#include "editor/video_prev_form_win.hpp"
#include "platform/text_win.hpp"
#include "recording/win_support.hpp"

namespace krv {
namespace {

using wintest::ExeFolder;
using wintest::PumpUntil;

class TestEditorHost : public EditorHost {
 public:
  explicit TestEditorHost(std::string addon) : addon_(std::move(addon)) {}
  std::string Translate(const std::string& english) override { return english; }
  bool LoadLanguage(Form&, const std::string&, const std::string&) override { return false; }
  void PumpMessages(uint32_t ms) override { WaitProcessingMessages(ms); }
  std::string MPlayerAddonFolder() override { return addon_; }
  uintptr_t MainWindowHandle() override { return 0; }
  void SetVideoCutTimer(bool) override {}
  ProcessRunner* CutProcessRunner() override { return nullptr; }
  CutDialogState& CutState() override { return cut_; }
  void ShowMessageBox(const std::string&) override {}

 private:
  std::string addon_;
  CutDialogState cut_;
};

// A player folder of its own per test: the stand-in as mplayer.exe (or bytes that are no
// program), its script, its start log, and a media file.
class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = wintest::TempFolder(std::string("krveditor-") + info->name());
    for (const char* f : {"mplayer.exe", "standin.txt", "standin.log", "clip.mp4"}) DeleteFileW(Widen(dir_ + "\\" + f).c_str());
    Write("clip.mp4", "not really a video");
  }
  void TearDown() override {
    form_.reset();
    for (DWORD pid : Starts()) {
      UniqueHandle p(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
      if (p) TerminateProcess(p.get(), 1);
    }
  }
  void InstallStandIn() {
    ASSERT_TRUE(CopyFileW(Widen(ExeFolder() + "standinplayer.exe").c_str(), Widen(dir_ + "\\mplayer.exe").c_str(), FALSE));
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(std::filesystem::path(Widen(dir_ + "\\" + name)), std::ios::binary) << text;
  }
  std::string Clip() const { return dir_ + "\\clip.mp4"; }
  // Process ids of the stand-ins started so far.
  std::vector<DWORD> Starts() const {
    std::vector<DWORD> pids;
    std::istringstream in(wintest::ReadText(dir_ + "\\standin.log"));
    std::string word;
    DWORD pid = 0;
    while (in >> word >> pid) pids.push_back(pid);
    return pids;
  }
  static bool Running(DWORD pid) {
    UniqueHandle p(OpenProcess(SYNCHRONIZE, FALSE, pid));
    return p && WaitForSingleObject(p.get(), 0) == WAIT_TIMEOUT;
  }
  TVideoPrevForm& Editor() {
    host_ = std::make_unique<TestEditorHost>(dir_);
    form_ = std::make_unique<TVideoPrevForm>(state_, *host_, run_);
    EXPECT_TRUE(form_->Create(nullptr, false));
    return *form_;
  }
  HWND Component(const char* name) {
    const FormComponent* c = form_->Find(name);
    return c ? c->hwnd : nullptr;
  }

  std::string dir_;
  AppState state_;
  EditorRunState run_;
  std::unique_ptr<TestEditorHost> host_;
  std::unique_ptr<TVideoPrevForm> form_;
};

// "Load" (or "Yes" on the preview question) while a file plays, and the editor closed during
// the load's wait for the old player: the load ends there; no new player starts on the freed
// controller, and none is left running.
TEST_F(EditorFixture, ClosingDuringALoadStartsNoPlayer) {
  InstallStandIn();
  TVideoPrevForm& editor = Editor();
  editor.LoadVideo(Clip());
  ASSERT_TRUE(PumpUntil([&] { return Starts().size() == 1; }, 20000));
  ASSERT_TRUE(editor.MPlayer()->Active());
  PostMessageW(editor.Handle(), WM_CLOSE, 0, 0);
  editor.LoadVideo(Clip());
  EXPECT_FALSE(IsWindow(editor.Handle()));
  EXPECT_EQ(editor.MPlayer(), nullptr);
  wintest::Pump(1500);
  EXPECT_EQ(Starts().size(), 1u);
  for (DWORD pid : Starts()) EXPECT_TRUE(PumpUntil([&] { return !Running(pid); }, 10000)) << pid;
}

// What a message box shows, read and closed from a timer that runs inside its modal loop.
std::string g_boxText;
void CALLBACK CloseMessageBox(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
        EnumChildWindows(
            w,
            [](HWND c, LPARAM) -> BOOL {
              wchar_t text[512] = {};
              GetWindowTextW(c, text, 512);
              g_boxText += Narrow(text) + "|";
              return TRUE;
            },
            0);
        SendMessageW(w, WM_COMMAND, IDOK, 0);
        return FALSE;
      },
      0);
}

// A player that cannot be started ends its run at once: the button goes back to "Play" and
// the window says what is wrong, instead of "Pause" over nothing.
TEST_F(EditorFixture, APlayerThatCannotStartIsReported) {
  Write("mplayer.exe", "these bytes are no program");
  TVideoPrevForm& editor = Editor();
  int ends = 0;
  g_boxText.clear();
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseMessageBox);
  editor.LoadVideo(Clip());
  editor.MPlayer()->OnPlayEnd = [&, inner = editor.MPlayer()->OnPlayEnd] {
    ++ends;
    if (inner) inner();
  };
  const bool reported = PumpUntil([&] { return !g_boxText.empty(); }, 10000);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(reported);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(editor.MPlayer()->Active());
  EXPECT_NE(g_boxText.find("The software is not installed correctly."), std::string::npos) << g_boxText;
  EXPECT_EQ(Form::GetText(Component("play_button")), "Play");
}

// The video area follows the size answers; an identification line can set the same
// properties with any number, which must neither overflow the arithmetic nor be believed.
TEST_F(EditorFixture, SizeAnswersPlaceTheVideo) {
  const struct {
    const char* script;
    bool fillsArea;
  } cases[] = {
      {"ID_LENGTH=10.00\nVO: [stand-in] 640x360 => 320x720 Planar\n", false},
      {"ID_LENGTH=10.00\nID_VIDEONATIVE_WIDTH=2147483647\nID_VIDEONATIVE_HEIGHT=720\n", true},
      {"ID_LENGTH=10.00\nID_VIDEONATIVE_WIDTH=1280\nID_VIDEONATIVE_HEIGHT=2147483647\n", true},
  };
  InstallStandIn();
  TVideoPrevForm& editor = Editor();
  for (const auto& c : cases) {
    Write("standin.txt", c.script);
    const size_t before = Starts().size();
    editor.LoadVideo(Clip());
    ASSERT_TRUE(PumpUntil([&] { return Starts().size() == before + 1; }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return editor.MPlayer()->MediaPropList().IndexOf("VIDEONATIVE_HEIGHT") >= 0; }, 10000));
    wintest::Pump(200);
    RECT area, video;
    GetClientRect(Component("OPanel"), &area);
    GetWindowRect(Component("IPanel"), &video);
    MapWindowPoints(nullptr, Component("OPanel"), reinterpret_cast<POINT*>(&video), 2);
    const bool fills = video.left == 0 && video.top == 0 && video.right == area.right && video.bottom == area.bottom;
    EXPECT_EQ(fills, c.fillsArea) << c.script;
    EXPECT_GE(video.left, 0) << c.script;
    EXPECT_LE(video.right, area.right) << c.script;
    EXPECT_GT(video.right - video.left, 0) << c.script;
  }
}

// The output reader stops without closing the pipe under its own read, also when it is
// stopped before it began to read, and while the other end stays open (a grandchild of the
// player holding it). The pipe closes with its last owner.
TEST(PlayerOutputReaderTest, StopEndsTheReadAndThenThePipe) {
  for (int round = 0; round < 20; ++round) {
    UniqueHandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 0));
    auto state = std::make_shared<ProcessorState>();
    {
      PlayerOutputReader reader(state, std::move(readEnd));
      if (round % 2) Sleep(20);
      DWORD n = 0;
      ASSERT_TRUE(WriteFile(writeEnd.get(), "ID_LENGTH=5\n", 12, &n, nullptr));
      reader.Stop(round % 4 == 1 ? 100 : 0);
      EXPECT_FALSE(reader.Running());
    }
    state.reset();
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(writeEnd.get(), "x", 1, &n, nullptr)) << "the read end is still open";
  }
}

}  // namespace
}  // namespace krv
