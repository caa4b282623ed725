// An area recording through the real capture sources (krvscreenrec.dll, krvaudiorec.dll from
// this build) and the real encoder, driven by the recording flow with a stand-in main window.
#include <gtest/gtest.h>

#include "base/app_state.hpp"
#include "recording/click_sound_win.hpp"
#include "recording/recorder_win.hpp"
#include "test_host.hpp"
#include "win_support.hpp"

namespace krv {
namespace {

using wintest::PumpUntil;

// Registers a capture source by loading its DLL from the test program's folder into this process
// and calling the DLL's own DllRegisterServer. The module stays loaded afterwards. A DLL that
// cannot be loaded, a missing export and a failing HRESULT all give false.
bool RegisterFilter(const std::string& dll) {
  HMODULE m = LoadLibraryW(Widen(wintest::ExeFolder() + dll).c_str());
  if (!m) return false;
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(m, "DllRegisterServer")));
  return reg && SUCCEEDED(reg());
}

// Sorted because the registry promises no order of enumeration, so a caller can compare the result
// with a sorted list. A key that cannot be opened gives an empty list.
std::vector<std::string> ValueNames(HKEY root, const wchar_t* key) {
  std::vector<std::string> names;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // RegEnumValueW replaces the length with that of the name it read, so it must be reset on each
    // pass. Otherwise a longer name after a short one would not fit and would end the loop early.
    DWORD len = 256;
    if (RegEnumValueW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(Narrow(name));
  }
  RegCloseKey(k);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CaptureSources, AreaRecordingOf641x481GivesAnEvenMp4) {
  if (GetFileAttributesW(Widen(wintest::ExeFolder() + "krvscreenrec.dll").c_str()) == INVALID_FILE_ATTRIBUTES ||
      GetFileAttributesW(Widen(wintest::ExeFolder() + "krvaudiorec.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "capture sources not built";
  ASSERT_TRUE(RegisterFilter("krvscreenrec.dll"));
  ASSERT_TRUE(RegisterFilter("krvaudiorec.dll"));
  // Wine has no loopback capture: the audio source records the sound server's monitor.
  SetEnvironmentVariableW(L"KRVAUDIOREC_CAPTURE_INPUT", L"1");

  const std::string logPath = wintest::EnableLog("capture_sources");
  const std::string dir = wintest::TempFolder("krvrec_sources");
  AppState state;
  state.Reg = MakeSystemRegistry();
  state.Store = std::make_unique<SettingsStore>(std::filesystem::path(Widen(dir + "\\KorvaneScreenRec.xml")));
  state.ExeFolder = wintest::ExeFolder();
  state.Settings.VideoFolder = dir + "\\Videos";
  state.Settings.RecVideoShowCountdown = false;
  state.Settings.ShowVideoEditor = false;
  // Needed for the click hook checks below.
  state.Settings.RecVideoMouseSound = true;
  wintest::TestMainWindow host;
  ASSERT_TRUE(host.Create());
  // The recorder takes the host by reference, and the host gets the recorder's address through
  // Attach, so the host is created first and destroyed last.
  RecorderWin recorder(state, host);
  recorder.CreateFrame();
  host.Attach(&recorder);
  host.addon = wintest::EncoderFolder();

  auto& sel = state.CaptureSelection;
  sel.capture_mode = cmVideo;
  sel.selection_type = stArea;
  sel.position_left = 100;
  sel.position_top = 80;
  // Both sides are odd on purpose: H.264 with the usual 4:2:0 colour needs even ones, so 641x481
  // has to come out as 640x480, which the encoder's report confirms below.
  sel.width = 641;
  sel.height = 481;
  recorder.SetScreenRECSettings(sel);
  recorder.LaunchRecorder();
  ASSERT_TRUE(PumpUntil([&] { return host.labels[RecordingLabel::Time] == "REC: 00:00:04"; }, 90000))
      << wintest::ReadText(logPath);
  // The source has its configuration: the registry is neutral again and the click hook is in.
  EXPECT_EQ(state.Reg->ReadInt(RegRoot::CurrentUser, kProgramRegistryKey, "RecW"), 1);
  EXPECT_TRUE(ClickHookInstalled());
  EXPECT_EQ(state.BusyState(), kBusyRecording);
  recorder.stop_buttonClick();
  // Stopping goes on after the click handler returns. The hook, the log, the balloon and the file
  // are looked at only once the state is idle.
  ASSERT_TRUE(PumpUntil([&] { return state.BusyState() == kBusyIdle; }, 30000));
  EXPECT_FALSE(ClickHookInstalled());
  EXPECT_TRUE(wintest::ReadText(logPath).find("Inf - Recording exit code: 0") != std::string::npos);

  ASSERT_EQ(host.balloons.size(), 1u) << wintest::ReadText(logPath);
  const std::string file = state.LastSavedFile;
  EXPECT_EQ(host.balloons[0], "Screen recording video saved to file:\r" + file);
  // A search limited to position 0 is a test for the prefix.
  EXPECT_EQ(file.rfind(dir + "\\Videos\\Video_", 0), 0u) << file;

  // What the encoder itself reads from the file.
  auto runner = MakeProcessRunner();
  std::string info;
  bool done = false;
  ProcessRunner::Options o;
  o.commandLine = "\"" + wintest::EncoderFolder() + "\\ffmpeg.exe\" -hide_banner -i \"" + file + "\"";
  // Without an output file ffmpeg prints the stream details and exits with an error, so the exit
  // code is ignored and only the collected lines count.
  ASSERT_TRUE(runner->Run(o, [&](const std::string& l, bool) { info += l + "\n"; }, [&](uint32_t) { done = true; }));
  ASSERT_TRUE(PumpUntil([&] { return done; }, 30000));
  EXPECT_NE(info.find("Video: h264"), std::string::npos) << info;
  EXPECT_NE(info.find("640x480"), std::string::npos) << info;
  EXPECT_NE(info.find("30 fps"), std::string::npos) << info;
  EXPECT_NE(info.find("Audio: aac"), std::string::npos) << info;

  // The complete list is compared, so an extra value left behind by the recording fails too.
  EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, L"Software\\Korvane Screen Recorder"),
            (std::vector<std::string>{"RecFPS", "RecH", "RecW"}));
  TheLog().SetEnabled(false);
}

}  // namespace
}  // namespace krv
