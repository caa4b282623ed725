/*
 * Drives the recorder from the click that starts a full-screen recording to the return to idle,
 * with a test window as its host. What happened is read from the program's log, the registry
 * values under the program's key, the screen's pixels and the lists the host keeps. The fixture
 * connects settings, host and recorder before each test. Timers and the encoder's end reach the
 * recorder through messages, so a test has to pump between an action and its result. A run that is
 * over leaves the value 1 in RecW, which the tests use as proof of the clean-up.
 */
#include "recording/recorder_win.hpp"

#include <gtest/gtest.h>

#include "platform/handles_win.hpp"
#include "recording/screen_rec_settings.hpp"
#include "test_host.hpp"
#include "win_support.hpp"

namespace krv {
namespace {

using wintest::PumpUntil;

constexpr const wchar_t* kVideoCategoryInstances =
    L"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\krvscreenrecorder";

const std::string kNotInstalled =
    "The software is not correctly installed.\r\nPlease uninstall the software, restart your PC and install the "
    "latest version.";

// A device entry whose class cannot be created: what is left when the source's DLL is gone.
class StaleScreenSource {
 public:
  // Writes the entry to the machine's class registry and takes it out again in the destructor, so
  // the object has to live until the encoder has finished looking for the device.
  StaleScreenSource() {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, kVideoCategoryInstances, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    UniqueHKey key(k);
    const std::wstring name = L"krvscreenrecorder", clsid = L"{5A0F3C2E-7B1D-4E8A-9C11-2F4D6B8E0A13}";
    // The size is in bytes and includes the terminating zero: the 17 characters of the name give
    // (17 + 1) * 2 = 36.
    RegSetValueExW(key.get(), L"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * 2));
    RegSetValueExW(key.get(), L"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                   static_cast<DWORD>((clsid.size() + 1) * 2));
  }
  ~StaleScreenSource() { RegDeleteTreeW(HKEY_CLASSES_ROOT, kVideoCategoryInstances); }
};

class RecorderWinTest : public ::testing::Test {
 protected:
  // The order matters: the recorder is built on state and host, so the settings are filled in and
  // the window exists first. Attach comes after the recorder has been made, and until then the
  // host's timer has nobody to call.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    logPath = wintest::EnableLog(info->name());
    const std::string dir = wintest::TempFolder(std::string("krvrec_") + info->name());
    state.Reg = MakeSystemRegistry();
    // The settings file lies in a folder named after the test, so tests do not share one.
    state.Store = std::make_unique<SettingsStore>(std::filesystem::path(Widen(dir + "\\KorvaneScreenRec.xml")));
    state.ExeFolder = wintest::ExeFolder();
    state.Settings.VideoFolder = dir + "\\Videos";
    state.Settings.WatermarkFontFile = "arial.ttf";
    ASSERT_TRUE(host.Create());
    ShowWindow(host.Handle(), SW_SHOWNA);
    recorder = std::make_unique<RecorderWin>(state, host);
    recorder->CreateFrame();
    host.Attach(recorder.get());
    host.addon = wintest::EncoderFolder();
  }
  void TearDown() override {
    // Ends the recorder while host and state, which it was built on, still exist.
    recorder.reset();
    TheLog().SetEnabled(false);
  }

  std::string Log() { return wintest::ReadText(logPath); }
  // Reads the whole file anew at each call, so inside PumpUntil it sees lines written since the
  // last look.
  bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }
  // -99 stands for a value that is absent, which keeps it apart from the neutral 1.
  int32_t RegInt(const char* name) {
    return state.Reg->ReadInt(RegRoot::CurrentUser, kProgramRegistryKey, name).value_or(-99);
  }

  std::string logPath;
  AppState state;
  wintest::TestMainWindow host;
  std::unique_ptr<RecorderWin> recorder;
};

TEST_F(RecorderWinTest, EncoderMissing) {
  host.addon = "C:\\Program Files\\MPlayer Addon";
  state.Settings.RecVideoShowCountdown = false;
  recorder->Fullscreen1Click();
  EXPECT_EQ(state.BusyState(), kBusyRecording);
  EXPECT_TRUE(host.recordingPanel);
  // During the recording RecW holds the even width of the capture; the neutral 1 it gets
  // afterwards is odd.
  EXPECT_EQ(RegInt("RecW") % 2, 0);
  // The missing encoder is not noticed in the click itself: the state is still busy above and
  // turns idle once messages are pumped.
  ASSERT_TRUE(PumpUntil([&] { return state.BusyState() == kBusyIdle; }, 10000));
  EXPECT_TRUE(LogHas("Err - Encoder missing."));
  EXPECT_EQ(host.messageBoxes, std::vector<std::string>{kNotInstalled});
  EXPECT_FALSE(host.recordingPanel);
  EXPECT_EQ(recorder->ExistingProcess(), nullptr);
  EXPECT_EQ(RegInt("RecW"), 1);
  EXPECT_EQ(RegInt("RecFPS"), 1);
}

TEST_F(RecorderWinTest, ScreenSourceNotInstalledEndsWithTheFailureDialog) {
  StaleScreenSource stale;
  state.Settings.RecVideoShowCountdown = false;
  state.Settings.ShowVideoEditor = true;
  recorder->Fullscreen1Click();
  // Waits for the launch first, so that the idle state awaited next is the one after the encoder's
  // run.
  ASSERT_TRUE(PumpUntil([&] { return host.StartRecorderTimer->Enabled() == false && LogHas("Inf - Launch: "); }, 10000));
  ASSERT_TRUE(PumpUntil([&] { return state.BusyState() == kBusyIdle; }, 60000)) << Log();
  EXPECT_TRUE(LogHas("Unable to BindToObject for krvscreenrecorder")) << Log();
  EXPECT_TRUE(LogHas("Inf - Recording exit code: 1"));
  EXPECT_EQ(host.errorDialogs, std::vector<std::string>{"Screen Recording Failed!|" + kNotInstalled});
  EXPECT_FALSE(host.recordingPanel);  // the control panel is back
  EXPECT_EQ(RegInt("RecW"), 1);
  EXPECT_EQ(state.CurrentVideoFile, "");
  // ShowVideoEditor is on, yet a failed recording must not open the editor.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Editor"), 0);
}

TEST_F(RecorderWinTest, StopDuringTheCountdownCancelsTheStart) {
  state.Settings.RecVideoShowCountdown = true;
  recorder->Fullscreen1Click();
  auto& frame = recorder->FrameSelectForm();
  const HWND label = frame.Find("JvLabel1")->hwnd;
  const HWND banner = frame.Find("JvLabel2")->hwnd;
  // The count is the last character of the label, so '4' means that the countdown is showing and
  // far from over.
  ASSERT_TRUE(PumpUntil([&] { return Form::GetText(label).back() == '4'; }, 5000)) << Form::GetText(label);
  EXPECT_TRUE(frame.Visible());
  EXPECT_TRUE(IsWindowVisible(label));
  EXPECT_EQ(Form::GetText(label), "  Screen Recording is starting in ...  \r\r4");
  EXPECT_TRUE(IsWindowVisible(banner));
  EXPECT_EQ(Form::GetText(banner), "Stop screen recording by pressing  Shift+F1");
  EXPECT_FALSE(frame.ColorKeyOn());
  EXPECT_GE(host.doubleClicks, 1);  // clickFIX, 500 ms after the frame appeared

  recorder->stop_buttonClick();
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(frame.Visible());
  EXPECT_FALSE(host.recordingPanel);
  EXPECT_FALSE(frame.Banner_timer().Enabled());
  // Longer than the whole countdown of five seconds: a timer that Stop had left running would have
  // launched the encoder by now.
  wintest::Pump(5500);
  EXPECT_FALSE(host.StartRecorderTimer->Enabled());
  EXPECT_FALSE(LogHas("Inf - Launch: "));
  EXPECT_EQ(recorder->ExistingProcess(), nullptr);
  EXPECT_EQ(RegInt("RecW"), 1);
}

TEST_F(RecorderWinTest, CountdownEndsWithTheEncoderStarting) {
  StaleScreenSource stale;  // the encoder then ends by itself
  state.Settings.RecVideoShowCountdown = true;
  const DWORD start = GetTickCount();
  recorder->Fullscreen1Click();
  ASSERT_TRUE(PumpUntil([&] { return LogHas("Inf - Launch: "); }, 15000));
  const DWORD elapsed = GetTickCount() - start;
  // Half a second below the nominal 5000 ms leaves room for timer inaccuracy. The unsigned
  // difference also holds if the tick count wraps in between.
  EXPECT_GE(elapsed, 4500u);  // five ticks of one second
  EXPECT_FALSE(recorder->FrameSelectForm().Visible());  // a full-display start closes the frame
  EXPECT_TRUE(recorder->FrameSelectForm().ColorKeyOn());
  // Waits for the end so that the stale entry is not removed under a running encoder.
  ASSERT_TRUE(PumpUntil([&] { return state.BusyState() == kBusyIdle; }, 60000));
}

// Colour of a screen pixel.
COLORREF ScreenPixel(int x, int y) {
  // A null window stands for the whole screen, so the colour read is what the user would see,
  // whichever window drew it.
  WindowDc dc(nullptr);
  return GetPixel(dc.get(), x, y);
}

TEST_F(RecorderWinTest, FrameVeilBannerAndColourKey) {
  auto& frame = recorder->FrameSelectForm();
  const Rect r = Rect::FromBounds(100, 100, 400, 300);
  frame.SetBounds(r);
  // Taken before the frame is shown; the transparent inside must later give this same colour.
  const COLORREF beneath = ScreenPixel(r.left + 50, r.top + 50);

  frame.SetBanner(true, "Stop screen recording by pressing  Shift+F1");
  frame.SetOutlineVisible(false);
  frame.SetVeil(true);
  frame.ShowNoActivate();
  wintest::Pump(300);
  EXPECT_EQ(ScreenPixel(r.left + 50, r.top + 50), RGB(230, 230, 230));
  EXPECT_EQ(ScreenPixel(r.left + 3, r.bottom - 3), RGB(255, 62, 62));

  // Counting over: grey with the colour key, so the inside is clear and the outline stays.
  frame.SetBanner(false, "");
  frame.SetOutlineVisible(true);
  frame.SetVeil(false);
  wintest::Pump(300);
  EXPECT_EQ(ScreenPixel(r.left + 50, r.top + 50), beneath);
  int outline = 0;
  // Adds 1 for each pixel of the top edge in the outline's colour. The limit of 50 out of 400
  // leaves room for gaps in the line.
  for (int x = r.left; x < r.right; ++x) outline += ScreenPixel(x, r.top) == RGB(255, 0, 128);
  EXPECT_GT(outline, 50);
  frame.Hide();
}

TEST_F(RecorderWinTest, AreaRecordingPanelBesideTheFrame) {
  StaleScreenSource stale;  // the encoder starts, then ends by itself
  state.Settings.RecVideoShowCountdown = false;
  auto& sel = state.CaptureSelection;
  sel = {};
  sel.selection_type = stArea;
  sel.position_left = 200;
  sel.position_top = 150;
  // Odd on purpose: 641 x 481 is stored as 640 x 480.
  sel.width = 641;
  sel.height = 481;
  recorder->SetScreenRECSettings(sel);
  EXPECT_EQ(RegInt("RecW"), 640);
  EXPECT_EQ(RegInt("RecH"), 480);
  recorder->LaunchRecorder();
  const Rect f = recorder->FrameSelectForm().Bounds();
  // Two pixels outside the area on each side: 200 - 2 = 198, 150 - 2 = 148, 640 + 4 = 644 and 480
  // + 4 = 484. The frame's bottom is thus at 148 + 484 = 632, and the panel starts at 633.
  EXPECT_EQ(f, Rect::FromBounds(198, 148, 644, 484));
  // Below the frame, 2 + panel + stop button wide (96 ppi).
  EXPECT_EQ(host.MainWindowBounds(), Rect::FromBounds(198, 633, 392, 42));
  EXPECT_TRUE(IsWindowVisible(host.Handle()));
  ASSERT_TRUE(PumpUntil([&] { return state.BusyState() == kBusyIdle; }, 60000));
  EXPECT_EQ(host.calls.back(), "Border");
  // The panel had narrowed the window to 392, so this shows that the normal width came back.
  EXPECT_EQ(host.MainWindowBounds().Width(), host.DpiScale(438));
}

}  // namespace
}  // namespace krv

namespace krv {
namespace {

// A folder whose encoder is the stand-in that ignores "q".
std::string StuckEncoderFolder() {
  const std::string dir = wintest::TempFolder("krvstuckenc");
  const std::string target = dir + "\\" + EncoderFileName();
  // The copy takes the encoder's file name, so the recorder starts it like the real one. FALSE
  // lets it replace the copy of an earlier run.
  CopyFileW(Widen(wintest::ExeFolder() + "stuckenc.exe").c_str(), Widen(target).c_str(), FALSE);
  return dir;
}

TEST_F(RecorderWinTest, StopEndsAnEncoderThatIgnoresItsInput) {
  host.addon = StuckEncoderFolder();
  state.Settings.RecVideoShowCountdown = false;
  state.Settings.ShowVideoEditor = true;
  // Shortens the wait for a voluntary end to two seconds, well inside the 15 seconds allowed
  // below.
  recorder->Core().SetStopTimeout(2000);
  recorder->Fullscreen1Click();
  // Stop is pressed after the first progress report, so it meets a recording that is under way and
  // not one still starting.
  ASSERT_TRUE(PumpUntil([&] { return LogHas("Inf - Launch: ") && !recorder->Core().AwaitingFirstProgress(); }, 20000))
      << Log();
  EXPECT_EQ(state.BusyState(), kBusyRecording);
  recorder->stop_buttonClick();
  EXPECT_TRUE(LogHas("Inf - Recording Stopped."));
  ASSERT_TRUE(PumpUntil([&] { return state.BusyState() == kBusyIdle; }, 15000)) << Log();
  EXPECT_TRUE(LogHas("Err - Recorder did not stop in time, terminating...")) << Log();
  EXPECT_FALSE(host.recordingPanel);  // the control panel is back
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_NE(host.balloons[0].find("The recording may be incomplete."), std::string::npos) << host.balloons[0];
  EXPECT_EQ(RegInt("RecW"), 1);
  EXPECT_EQ(RegInt("RecPID"), -99);
  // The process object outlives its run here, whereas in the tests that launch nothing it is null.
  EXPECT_FALSE(recorder->ExistingProcess()->Running());
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Editor"), 0);
}

}  // namespace
}  // namespace krv
