#include "recording/recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/temp_dir.hpp"
#include "recording/mp4_fixture.hpp"
#include "recording/recorder_fakes.hpp"
#include "recording/mic_mix_settings.hpp"
#include "recording/screen_rec_settings.hpp"

namespace krv {
namespace {

using test::FakeHost;
using test::FakeServices;

const std::string kProgress = "frame=  150 fps= 30 q=28.0 size=    2048kB time=00:00:05.00 bitrate=3355.4kbits/s";
const std::string kVideo = "C:\\Videos\\Video_20250307_090502.mp4";

class RecorderTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    auto reg = std::make_unique<MemoryRegistry>();
    registry = reg.get();
    state.Reg = std::move(reg);
    state.Store = std::make_unique<SettingsStore>(Path("KorvaneScreenRec.xml"));
    state.ExeFolder = "C:\\Program Files\\Korvane Screen Recorder\\";
    state.Settings.VideoFolder = "C:\\Videos";
    state.Settings.WatermarkFontFile = "arial.ttf";
    state.Settings.ShowVideoEditor = false;
  }

  std::map<std::string, MemoryRegistry::Value> Key() {
    return registry->Values(RegRoot::CurrentUser, kProgramRegistryKey);
  }
  int32_t RegInt(const std::string& name) {
    return registry->ReadInt(RegRoot::CurrentUser, kProgramRegistryKey, name).value_or(-99);
  }
  bool LogHas(const std::string& line) { return svc.LogHas(line); }
  // Runs the start timer as the message loop would.
  void FireStart() {
    ASSERT_TRUE(host.startTimer);
    rec.StartRecorderTimerTimer();
  }

  AppState state;
  MemoryRegistry* registry = nullptr;
  FakeHost host;
  FakeServices svc;
  Recorder rec{state, host, svc};
};

TEST_F(RecorderTest, FullDisplayRecordingFromCommandToSavedFile) {
  state.Settings.RecVideoShowCountdown = false;
  rec.Fullscreen1Click();

  const auto& sel = state.CaptureSelection;
  EXPECT_EQ(sel.selection_type, stFullscreen);
  EXPECT_EQ(sel.width, 1920);
  EXPECT_EQ(sel.height, 1080);
  EXPECT_EQ(sel.fps, 30);
  EXPECT_EQ(state.BusyState(), kBusyRecording);
  EXPECT_EQ(RegInt("RecW"), 1920);
  EXPECT_EQ(RegInt("RecFPS"), 30);
  EXPECT_TRUE(host.recordingPanel);
  EXPECT_EQ(host.calls.front(), "ResetHighlighted");
  EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "PanelInPlace"), host.calls.end());
  EXPECT_EQ(host.labels[RecordingLabel::Time], "REC: 00:00:00");
  EXPECT_EQ(host.labels[RecordingLabel::Size], "Size: 0.00 MB");
  EXPECT_EQ(host.labels[RecordingLabel::Fps], "FPS: 0");
  EXPECT_FALSE(svc.frame.visible);  // no countdown: no frame
  EXPECT_TRUE(host.startTimer);

  FireStart();
  EXPECT_FALSE(host.startTimer);
  ASSERT_EQ(svc.runner.runs, 1);
  const std::string expected =
      "\"C:\\Program Files\\MPlayer Addon\\ffmpeg.exe\" -n -rtbufsize 100M -f dshow -framerate 30"
      " -i video=\"krvscreenrecorder\":audio=\"krvaudiorecorder\" -vcodec libx264 -r 30 -threads 0 -preset ultrafast"
      " -crf 22 -pix_fmt yuv420p -force_key_frames \"expr:gte(t,n_forced*2)\" -max_muxing_queue_size 4096 \"" +
      kVideo + "\"";
  EXPECT_EQ(svc.runner.options.commandLine, expected);
  EXPECT_EQ(svc.runner.options.currentDirectory, state.ExeFolder);
  EXPECT_TRUE(svc.runner.options.idlePriority);
  EXPECT_TRUE(svc.runner.options.hideWindow);
  EXPECT_TRUE(LogHas("Inf - Launch: " + expected));
  EXPECT_TRUE(LogHas("Inf - AudioSourceID: "));
  EXPECT_TRUE(LogHas("Inf - Watermark font file: arial.ttf"));
  EXPECT_EQ(state.CurrentVideoFile, kVideo);
  EXPECT_EQ(svc.folders.count("C:\\Videos"), 1u);
  EXPECT_EQ(svc.silenceStarts, 1);
  EXPECT_FALSE(host.visible);  // the panel sat on the recorded display
  EXPECT_TRUE(rec.AwaitingFirstProgress());
  EXPECT_EQ(RegInt("RecW"), 1920);  // armed until the encoder reports progress

  svc.runner.Output(kProgress);
  EXPECT_EQ(host.labels[RecordingLabel::Time], "REC: 00:00:05");
  EXPECT_EQ(host.labels[RecordingLabel::Size], "Size: 2.00 MB");
  EXPECT_EQ(host.labels[RecordingLabel::Fps], "FPS: 30");
  EXPECT_FALSE(host.fpsAlert);
  EXPECT_FALSE(rec.AwaitingFirstProgress());
  EXPECT_EQ(RegInt("RecW"), 1);
  EXPECT_TRUE(LogHas(kProgress));

  rec.stop_buttonClick();
  EXPECT_EQ(svc.runner.written, "q");
  EXPECT_TRUE(host.visible);
  EXPECT_TRUE(LogHas("Inf - Stopping recording..."));
  EXPECT_TRUE(LogHas("Inf - Recording Stopped."));
  EXPECT_EQ(state.BusyState(), kBusyRecording);  // the end event finishes the recording

  svc.files.insert(kVideo);
  svc.runner.End(0);
  EXPECT_TRUE(LogHas("Inf - Recording exit code: 0"));
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.recordingPanel);
  EXPECT_TRUE(svc.silenceStopRequested);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].text, "Screen recording video saved to file:\r" + kVideo);
  EXPECT_EQ(host.balloons[0].title, kProgramTitle);
  EXPECT_EQ(host.balloons[0].icon, NoticeIcon::Info);
  EXPECT_EQ(host.balloons[0].seconds, 10);
  EXPECT_EQ(state.LastSavedFile, kVideo);
  EXPECT_EQ(state.CurrentVideoFile, "");
  EXPECT_EQ(Key(), (std::map<std::string, MemoryRegistry::Value>{{"recfps", 1}, {"recw", 1}, {"rech", 1}}));
}

TEST_F(RecorderTest, CountdownShowsFiveToOneThenStarts) {
  state.Settings.RecVideoShowCountdown = true;
  rec.Fullscreen1Click();
  auto& f = svc.frame;
  EXPECT_EQ(f.bounds, Rect::FromBounds(0, 0, 1920, 1080));
  EXPECT_TRUE(f.visible);
  EXPECT_TRUE(f.bannerVisible);
  EXPECT_EQ(f.banner, "Stop screen recording by pressing  Shift+F1");
  EXPECT_FALSE(f.outline);
  EXPECT_TRUE(f.veil);
  EXPECT_TRUE(f.blend);
  EXPECT_EQ(f.alpha, 200);
  EXPECT_EQ(f.countdown, "  Screen Recording is starting in ...  \r\r6");
  EXPECT_EQ(svc.timers[RecordingTimer::Banner], 18u);
  EXPECT_EQ(svc.timers[RecordingTimer::ClickFix], 500u);

  rec.OnTimer(RecordingTimer::ClickFix);
  EXPECT_EQ(svc.doubleClicks, std::vector<uintptr_t>{0x1234});
  EXPECT_FALSE(svc.TimerOn(RecordingTimer::ClickFix));

  std::vector<std::string> shown;
  while (svc.TimerOn(RecordingTimer::Banner)) {
    rec.OnTimer(RecordingTimer::Banner);
    if (f.countdownVisible) {
      shown.push_back(f.countdown.substr(f.countdown.size() - 1));
      EXPECT_EQ(svc.timers[RecordingTimer::Banner], 1000u);
      EXPECT_FALSE(host.startTimer);
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  EXPECT_FALSE(f.veil);
  EXPECT_FALSE(f.blend);
  EXPECT_EQ(svc.doubleClicks.size(), 2u);
  EXPECT_TRUE(host.startTimer);
  EXPECT_TRUE(f.visible);  // the banner stays until the encoder starts

  FireStart();
  EXPECT_FALSE(f.visible);
  EXPECT_EQ(svc.runner.runs, 1);
}

TEST_F(RecorderTest, StopDuringCountdownCancelsTheStart) {
  rec.Fullscreen1Click();
  rec.OnTimer(RecordingTimer::Banner);
  rec.stop_buttonClick();  // no runner exists yet
  EXPECT_FALSE(svc.TimerOn(RecordingTimer::Banner));
  EXPECT_FALSE(host.startTimer);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.recordingPanel);
  EXPECT_FALSE(svc.frame.visible);
  EXPECT_EQ(RegInt("RecW"), 1);
  EXPECT_EQ(svc.runner.runs, 0);

  // With the runner left from an earlier recording the failed "q" ends it the same way.
  svc.created = true;
  rec.Fullscreen1Click();
  for (int i = 0; i < 6; ++i) rec.OnTimer(RecordingTimer::Banner);
  ASSERT_TRUE(host.startTimer);
  rec.stop_buttonClick();
  EXPECT_TRUE(LogHas("Inf - Recorder not running, force terminating..."));
  EXPECT_FALSE(host.startTimer);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_EQ(svc.runner.runs, 0);
}

TEST_F(RecorderTest, EncoderMissingEndsTheRecording) {
  svc.files.clear();
  state.Settings.RecVideoShowCountdown = false;
  rec.Fullscreen1Click();
  FireStart();
  EXPECT_TRUE(LogHas("Err - Encoder missing."));
  EXPECT_EQ(host.messageBoxes,
            std::vector<std::string>{"The software is not correctly installed.\r\n"
                                     "Please uninstall the software, restart your PC and install the latest version."});
  EXPECT_EQ(svc.runner.runs, 0);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.recordingPanel);
  EXPECT_TRUE(LogHas("Inf - Recording exit code: 0"));
  EXPECT_EQ(svc.silenceStarts, 1);
  EXPECT_TRUE(svc.silenceStopRequested);
  EXPECT_EQ(RegInt("RecW"), 1);
}

TEST_F(RecorderTest, SilenceKeeperOnlyWithAudioAndSync) {
  state.Settings.RecVideoShowCountdown = false;
  for (auto [audio, sync, starts] : {std::tuple{true, true, 1}, {false, true, 0}, {true, false, 0}}) {
    svc.silenceStarts = 0;
    state.Settings.RecAudio = audio;
    state.Settings.RecAudioFixSync = sync;
    rec.Fullscreen1Click();
    FireStart();
    EXPECT_EQ(svc.silenceStarts, starts) << audio << sync;
    svc.runner.End(0);
  }
}

TEST_F(RecorderTest, StoredAudioDeviceAndMissingWatermarkImage) {
  state.Settings.RecVideoShowCountdown = false;
  const std::string id = "@device_cm_{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{1}";
  state.Store->WriteString("Settings\\RecAudioSourceID", "  " + id + " ");
  state.Settings.WatermarkType = 2;
  state.Settings.WMPicture = "\"C:\\gone.png\"";
  state.Settings.WatermarkPosition = "10:10";
  rec.Fullscreen1Click();
  FireStart();
  EXPECT_TRUE(LogHas("Inf - AudioSourceID: " + id));
  // Not present: the desktop-audio filter records instead.
  EXPECT_NE(svc.runner.options.commandLine.find(":audio=\"krvaudiorecorder\""), std::string::npos);
  EXPECT_EQ(svc.runner.options.commandLine.find("overlay"), std::string::npos);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].text, "Watermark image file not available: \rC:\\gone.png");
  EXPECT_EQ(host.balloons[0].icon, NoticeIcon::Warning);
  svc.runner.End(0);

  svc.audioDevices.insert(id);
  svc.files.insert("C:\\gone.png");
  rec.Fullscreen1Click();
  FireStart();
  EXPECT_NE(svc.runner.options.commandLine.find(":audio=\"@device_cm_{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave_{1}\" -i "
                                                "\"C:\\gone.png\" -filter_complex \"overlay=10:10\""),
            std::string::npos)
      << svc.runner.options.commandLine;
}

TEST_F(RecorderTest, TextWatermarkWithoutAFontFileRecordsWithoutItAndSaysSoOnce) {
  state.Settings.RecVideoShowCountdown = false;
  state.Settings.WatermarkType = 1;
  state.Settings.WMTextFont = "Arial";
  state.Settings.WatermarkFontFile = "";  // the lookup found no font file at all
  for (int run = 0; run < 2; ++run) {
    rec.Fullscreen1Click();
    FireStart();
    ASSERT_EQ(svc.runner.runs, run + 1);
    EXPECT_EQ(svc.runner.options.commandLine.find("-filter_complex"), std::string::npos);
    svc.runner.End(0);
  }
  EXPECT_TRUE(LogHas("Err - No font file for the watermark text (Arial): recording without it."));
  ASSERT_EQ(host.balloons.size(), 1u) << "told once per program run";
  EXPECT_EQ(host.balloons[0].text, "Watermark font not available: Arial\rRecording without the text watermark.");
  EXPECT_EQ(host.balloons[0].icon, NoticeIcon::Warning);

  // A font file that exists is drawn from its full path.
  state.Settings.WatermarkFontFile = "Z:\\usr\\share\\fonts\\Carlito-Regular.ttf";
  svc.files.insert(state.Settings.WatermarkFontFile);
  rec.Fullscreen1Click();
  FireStart();
  EXPECT_NE(svc.runner.options.commandLine.find("drawtext=fontfile=Z\\\\:/usr/share/fonts/Carlito-Regular.ttf:text="),
            std::string::npos)
      << svc.runner.options.commandLine;
}

TEST_F(RecorderTest, ProgressLines) {
  state.Settings.RecVideoShowCountdown = false;
  rec.Fullscreen1Click();
  FireStart();

  svc.runner.Output("frame=    0 fps=0.0 q=0.0 size=N/A time=N/A bitrate=N/A speed=N/A");
  EXPECT_EQ(host.labels[RecordingLabel::Time], "REC: 00:00:00");  // unchanged
  EXPECT_EQ(host.labels[RecordingLabel::Size], "Size: 0.00 MB");   // no "kB" after "size="
  EXPECT_EQ(host.labels[RecordingLabel::Fps], "FPS: 10");  // "0.0" is no whole number
  EXPECT_TRUE(host.fpsAlert);
  EXPECT_FALSE(rec.AwaitingFirstProgress());  // any "time=" line counts
  EXPECT_EQ(RegInt("RecW"), 1);

  svc.runner.Output("frame=   10 fps=9.5 q=28.0 size=    abckB time=01:02:03.45 bitrate=");
  EXPECT_EQ(host.labels[RecordingLabel::Fps], "FPS: 10");
  EXPECT_EQ(host.labels[RecordingLabel::Size], "Size: 0.00 MB");
  EXPECT_EQ(host.labels[RecordingLabel::Time], "REC: 01:02:03");

  svc.runner.Output("frame= 9000 fps= 30 q=28.0 size= 1023500kB time=00:05:00.00 bitrate=");
  EXPECT_EQ(host.labels[RecordingLabel::Size], "Size: 0.98 GB");
  EXPECT_FALSE(host.fpsAlert);

  const size_t logged = svc.log.size();
  svc.runner.Output("   ");
  svc.runner.Output("Past duration 0.999992 too large");
  EXPECT_EQ(svc.log.size(), logged);
}

// French: a decimal comma from the user's number format from the first label on, and the
// language's units.
TEST_F(RecorderTest, TheSizeLabelUsesTheUsersNumberFormatAndTheLanguagesUnits) {
  host.translations = {{"MB", "Mo"}, {"GB", "Go"}};
  rec.SetNumberFormat({",", "\xE2\x80\xAF"});
  state.Settings.RecVideoShowCountdown = false;
  rec.Fullscreen1Click();
  EXPECT_EQ(host.labels[RecordingLabel::Size], "Size: 0,00 Mo");
  FireStart();
  svc.runner.Output("frame= 9000 fps= 30 q=28.0 size= 1023500kB time=00:05:00.00 bitrate=");
  EXPECT_EQ(host.labels[RecordingLabel::Size], "Size: 0,98 Go");
}

TEST_F(RecorderTest, DroppedFramesWarnAboveFiveSecondsWorth) {
  state.Settings.RecVideoShowCountdown = false;
  rec.Fullscreen1Click();
  FireStart();
  const std::string slow = "frame= 100 fps= 29 q=28.0 size= 10kB time=00:00:04.00 bitrate=";
  const std::string dropped = "*** 1 dup! 1 frame dropped!";
  for (int i = 0; i < 150; ++i) svc.runner.Output(dropped);
  svc.runner.Output(slow);
  EXPECT_TRUE(host.balloons.empty());  // 150 is not more than 30 x 5
  EXPECT_TRUE(host.fpsAlert);
  svc.runner.Output(dropped);
  svc.runner.Output(kProgress);  // at the target rate dropped frames never warn
  EXPECT_TRUE(host.balloons.empty());
  svc.runner.Output(slow);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].text,
            "Your computer can't record with current settings at 30 FPS.\rMore than 151 frames were dropped.\r"
            "Try to set a faster recording preset and lower frame rate.");
  EXPECT_EQ(host.balloons[0].icon, NoticeIcon::Warning);
  EXPECT_EQ(host.balloons[0].seconds, 20);
  EXPECT_EQ(rec.DroppedFrames(), 0);
  svc.runner.Output(slow);
  EXPECT_EQ(host.balloons.size(), 1u);
}

TEST_F(RecorderTest, KnownErrorsAreShownAfterTheEditor) {
  state.Settings.ShowVideoEditor = true;
  state.Settings.RecVideoShowCountdown = false;
  host.translations["Screen Recording Failed!"] = "Aufnahme fehlgeschlagen!";
  rec.Fullscreen1Click();
  FireStart();
  svc.runner.Output("[dshow @ 0000000000cb3640] Unable to BindToObject for krvscreenrecorder");
  EXPECT_EQ(rec.PendingErrorText(),
            "The software is not correctly installed.\r\nPlease uninstall the software, restart your PC and install the "
            "latest version.");
  svc.runner.Output("C:\\Videos\\x.mp4: Permission denied");
  EXPECT_EQ(rec.PendingErrorText(),
            "You do not have rigths to access the recording folder.\r\nPlease change the recording folder to another "
            "location.");
  svc.files.insert(kVideo);
  svc.runner.End(1);
  EXPECT_TRUE(LogHas("Inf - Video preview: " + kVideo));
  EXPECT_EQ(state.EditorStartFile, kVideo);
  const auto editor = std::find(host.calls.begin(), host.calls.end(), "Editor");
  const auto error = std::find(host.calls.begin(), host.calls.end(), "ErrorDialog");
  ASSERT_NE(editor, host.calls.end());
  EXPECT_LT(editor, error);
  EXPECT_EQ(host.errorDialogs.back(), "Aufnahme fehlgeschlagen!|" + std::string("You do not have rigths to access the "
                                      "recording folder.\r\nPlease change the recording folder to another location."));
  EXPECT_EQ(rec.PendingErrorText(), "");
  EXPECT_EQ(state.CurrentVideoFile, "");
  EXPECT_TRUE(host.balloons.empty());

  // A failed run without a file: no editor, only the failure.
  host.calls.clear();
  svc.files.erase(kVideo);
  rec.Fullscreen1Click();
  FireStart();
  svc.runner.Output("Unable to BindToObject for krvaudiorecorder");
  svc.runner.End(1);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Editor"), 0);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "ErrorDialog"), 1);
}

TEST_F(RecorderTest, ClickHookFromFirstProgressToTheEnd) {
  state.Settings.RecVideoMouseSound = true;
  state.Settings.ClickSoundNumber = 3;
  state.Settings.RecVideoShowCountdown = false;
  rec.Fullscreen1Click();
  FireStart();
  EXPECT_EQ(svc.hookSound, 0);
  svc.runner.Output(kProgress);
  EXPECT_EQ(svc.hookSound, 3);
  svc.runner.Output(kProgress);  // only the first progress line installs it
  svc.runner.End(0);
  EXPECT_EQ(svc.hookSound, 0);
}

TEST_F(RecorderTest, AreaRecordingPlacesThePanelBesideTheFrame) {
  state.Settings.RecVideoShowCountdown = false;
  host.visible = false;  // in the tray
  auto& sel = state.CaptureSelection;
  sel = {};
  sel.selection_type = stArea;
  sel.position_left = 100;
  sel.position_top = 200;
  sel.width = 641;
  sel.height = 481;
  rec.SetScreenRECSettings(sel);
  rec.LaunchRecorder();

  EXPECT_EQ(svc.frame.bounds, Rect::FromBounds(98, 198, 644, 484));
  EXPECT_TRUE(svc.frame.outline);
  EXPECT_FALSE(svc.frame.bannerVisible);
  EXPECT_FALSE(svc.frame.veil);
  EXPECT_EQ(svc.timers[RecordingTimer::Banner], 3u);
  EXPECT_TRUE(host.visible);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"SavePosition", "NoBorder", "PanelCompact", "ShowMain"}));
  // Under the frame: width 2 + 300 + 90, height 2 + 40.
  EXPECT_EQ(host.bounds, Rect::FromBounds(98, 683, 392, 42));

  rec.OnTimer(RecordingTimer::Banner);
  FireStart();
  EXPECT_TRUE(svc.frame.visible);  // the dotted frame stays for the whole recording
  EXPECT_NE(svc.runner.options.commandLine.find("-pix_fmt yuv420p"), std::string::npos);

  rec.stop_buttonClick();
  svc.runner.End(0);
  EXPECT_FALSE(svc.frame.visible);
  EXPECT_EQ(host.calls.back(), "Border");
  EXPECT_EQ(host.bounds.Width(), 438);
  EXPECT_EQ(host.bounds.Height(), 95);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
}

TEST_F(RecorderTest, AreaStartEndingInsideTheLaunchWaits) {
  // Without a countdown the frame's tick and the start timer fire while LaunchRecorder waits.
  svc.files.clear();  // encoder missing: the start ends the recording at once
  state.Settings.RecVideoShowCountdown = false;
  host.onWait = [this] {
    if (svc.TimerOn(RecordingTimer::Banner)) rec.OnTimer(RecordingTimer::Banner);
    if (host.startTimer) rec.StartRecorderTimerTimer();
  };
  auto& sel = state.CaptureSelection;
  sel.selection_type = stArea;
  sel.position_left = 100;
  sel.position_top = 600;  // a frame low on the display would move the panel above it
  sel.width = 200;
  sel.height = 100;
  rec.LaunchRecorder();
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.bounds, Rect::FromBounds(98, 703, 438, 95));  // restored in place, not moved
}

TEST(PlaceRecordingPanel, BelowAboveAndRightAligned) {
  const Rect display = Rect::FromBounds(0, 0, 1280, 800);
  struct Case {
    Rect frame, expected;
  } cases[] = {
      // Room below: stays under the frame.
      {Rect::FromBounds(98, 198, 644, 484), Rect::FromBounds(98, 683, 392, 42)},
      // At the bottom of the display: moved above the frame.
      {Rect::FromBounds(98, 400, 644, 380), Rect::FromBounds(98, 357, 392, 42)},
      // Narrower than the panel: right edges aligned.
      {Rect::FromBounds(500, 100, 204, 104), Rect::FromBounds(311, 205, 392, 42)},
      // At the bottom with no room above either: stays below.
      {Rect::FromBounds(98, 20, 644, 770), Rect::FromBounds(98, 791, 392, 42)},
  };
  for (const auto& c : cases) {
    const Rect below = Rect::FromBounds(c.frame.left, c.frame.bottom + 1, 392, 42);
    EXPECT_EQ(PlaceRecordingPanel(below, c.frame, display, 1, 10), c.expected) << c.frame.top;
  }
}

TEST_F(RecorderTest, RecordCommandsWhileBusy) {
  state.Settings.RecVideoShowCountdown = false;
  rec.Fullscreen1Click();
  FireStart();
  host.calls.clear();
  rec.Fullscreen1Click();
  rec.SelectedArea1Click();
  rec.SelectedWindow1Click();
  EXPECT_FALSE(host.startTimer);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(state.CaptureSelection.selection_type, stFullscreen);
  svc.runner.End(0);

  rec.SelectedArea1Click();
  EXPECT_EQ(host.calls.back(), "AreaSelection");
  {
    // While the overlay runs (an activity of the selection windows) nothing else starts.
    ActivityScope overlay = state.Activities.Enter(Activity::AreaForRecording);
    EXPECT_EQ(state.BusyState(), kBusyAreaForRecording);
    host.calls.clear();
    rec.SelectedArea1Click();
    rec.SelectedWindow1Click();
    rec.Fullscreen1Click();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(host.startTimer);
  }
  host.overlayVisible = true;
  rec.SelectedArea1Click();
  EXPECT_TRUE(host.calls.empty());
  host.overlayVisible = false;

  rec.SelectedWindow1Click();
  EXPECT_EQ(host.calls.back(), "WindowPicking");
  EXPECT_EQ(state.BusyState(), kBusyIdle);  // picking enters its own activity
}

TEST_F(RecorderTest, RunnerThatCannotStart) {
  state.Settings.RecVideoShowCountdown = false;
  svc.runnerCreatable = false;
  rec.Fullscreen1Click();
  FireStart();
  EXPECT_TRUE(LogHas("Err - Error creating FProcess."));
  EXPECT_EQ(state.BusyState(), kBusyIdle);

  svc.runnerCreatable = true;
  svc.runner.failRun = true;
  rec.Fullscreen1Click();
  FireStart();
  EXPECT_EQ(host.messageBoxes, std::vector<std::string>{"cannot start"});
  EXPECT_EQ(state.BusyState(), kBusyRecording);  // "Stop" ends it
  rec.stop_buttonClick();
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.recordingPanel);
}

TEST_F(RecorderTest, FullDisplayUsesTheSelectedDisplay) {
  svc.displays = {{Rect::FromBounds(0, 0, 1280, 800)}, {Rect::FromBounds(-1921, -200, 1921, 1081)}};
  state.SelectedDisplay = 1;
  state.Settings.RecVideoShowCountdown = false;
  rec.Fullscreen1Click();
  EXPECT_EQ(state.CaptureSelection.position_left, -1921);
  EXPECT_EQ(state.CaptureSelection.position_top, -200);
  EXPECT_EQ(state.CaptureSelection.width, 1920);
  EXPECT_EQ(state.CaptureSelection.height, 1080);
  FireStart();
  EXPECT_TRUE(host.visible);  // the panel is on the other display
  svc.runner.End(0);

  state.SelectedDisplay = 7;  // gone since the menu was built: the first display
  rec.Fullscreen1Click();
  EXPECT_EQ(state.CaptureSelection.width, 1280);
}

}  // namespace
}  // namespace krv

namespace krv {
namespace {

class RecorderEndTest : public RecorderTest {
 protected:
  void Record() {
    const int before = svc.runner.runs;
    state.Settings.RecVideoShowCountdown = false;
    rec.Fullscreen1Click();
    FireStart();
    ASSERT_EQ(svc.runner.runs, before + 1);
  }
  int ExitCodeLines() {
    return static_cast<int>(std::count_if(svc.log.begin(), svc.log.end(), [](const std::string& l) {
      return l.rfind("Inf - Recording exit code: ", 0) == 0;
    }));
  }
  bool Neutral() { return IsNeutralScreenRECSettings(*registry); }
};

TEST_F(RecorderEndTest, ExitWaitsForTheEncoderToFinishTheFile) {
  Record();
  svc.runner.Output(kProgress);
  host.onWait = [&] {
    if (host.waits == 30) svc.runner.End(0);  // the encoder needs three seconds to flush
  };
  rec.StopForExit();
  EXPECT_EQ(svc.runner.written, "q");
  EXPECT_EQ(host.waits, 30);
  EXPECT_EQ(svc.runner.terminates, 0);
  EXPECT_EQ(ExitCodeLines(), 1);
  EXPECT_TRUE(Neutral());
  EXPECT_TRUE(host.balloons.empty());  // nothing pops up while the program closes
  EXPECT_FALSE(svc.TimerOn(RecordingTimer::StopGuard));
  // Commands that arrive while the program waits start nothing.
  rec.Fullscreen1Click();
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.startTimer);
}

TEST_F(RecorderEndTest, ExitEndsAnEncoderThatDoesNotFinishInTime) {
  Record();  // no progress yet: the source's configuration is still armed
  EXPECT_FALSE(Neutral());
  rec.StopForExit();
  EXPECT_EQ(host.waits, Recorder::kExitWaitSteps + 30);  // 15 s for the file, then 3 s for the end event
  EXPECT_EQ(svc.runner.terminates, 1);
  EXPECT_TRUE(svc.LogHas("Err - Recorder did not finish in time, terminating..."));
  EXPECT_TRUE(Neutral());
}

TEST_F(RecorderEndTest, StopGuardEndsAnEncoderThatIgnoresStop) {
  state.Settings.ShowVideoEditor = true;
  Record();
  svc.runner.Output(kProgress);
  svc.files.insert(kVideo);
  rec.stop_buttonClick();
  EXPECT_EQ(svc.timers[RecordingTimer::StopGuard], Recorder::kDefaultStopTimeoutMs);
  rec.stop_buttonClick();  // a second click does not push the guard back
  rec.OnTimer(RecordingTimer::StopGuard);
  EXPECT_EQ(svc.runner.terminates, 1);
  EXPECT_TRUE(svc.LogHas("Err - Recorder did not stop in time, terminating..."));
  EXPECT_EQ(state.BusyState(), kBusyRecording);
  svc.runner.End(1);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.recordingPanel);
  EXPECT_TRUE(Neutral());
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Editor"), 0);  // no index: nothing to edit
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].icon, NoticeIcon::Warning);
  EXPECT_EQ(host.balloons[0].text,
            "The recorder did not respond and was ended. The recording may be incomplete.\r" + kVideo);
  EXPECT_EQ(state.LastSavedFile, kVideo);
  EXPECT_FALSE(svc.TimerOn(RecordingTimer::StopGuard));
}

TEST_F(RecorderEndTest, StopGuardEndsTheRecordingWhenNotEvenTheEndEventComes) {
  Record();
  rec.stop_buttonClick();
  rec.OnTimer(RecordingTimer::StopGuard);
  EXPECT_EQ(svc.timers[RecordingTimer::StopGuard], 3000u);
  rec.OnTimer(RecordingTimer::StopGuard);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.recordingPanel);
  EXPECT_EQ(host.balloons.size(), 1u);
  svc.runner.End(1);  // arrives after all
  EXPECT_EQ(ExitCodeLines(), 1);
  EXPECT_EQ(host.balloons.size(), 1u);
}

TEST_F(RecorderEndTest, ForcedEndRunsOnceWhenTheEndEventIsStillQueued) {
  Record();
  svc.runner.Output(kProgress);
  svc.files.insert(kVideo);
  svc.runner.failWrite = true;  // the encoder has exited; its end event waits in the queue
  rec.stop_buttonClick();
  EXPECT_TRUE(svc.LogHas("Inf - Recorder not running, force terminating..."));
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  svc.runner.End(0);
  EXPECT_EQ(ExitCodeLines(), 1);
  EXPECT_EQ(host.balloons.size(), 1u);
  // The next run ends normally.
  svc.runner.failWrite = false;
  Record();
  EXPECT_EQ(svc.runner.runs, 2);
  svc.runner.End(0);
  EXPECT_EQ(ExitCodeLines(), 2);
}

TEST_F(RecorderEndTest, NoRecordingStartsWhileTheEndHandlerShowsItsWindows) {
  state.Settings.ShowVideoEditor = true;
  Record();
  svc.runner.Output("x.mp4: Permission denied");
  svc.files.insert(kVideo);
  host.onEditor = [&] {
    ActivityScope open = state.Activities.Enter(Activity::Editor);  // what the real editor does
    EXPECT_EQ(state.BusyState(), kBusyIdle);  // what a hotkey sees while the editor is open
    rec.Fullscreen1Click();
  };
  svc.runner.End(0);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.startTimer);
  EXPECT_EQ(host.errorDialogs.size(), 1u);
  EXPECT_NE(host.errorDialogs[0].find("rigths"), std::string::npos);
  EXPECT_EQ(state.EditorStartFile, kVideo);
  // Once the handler is done, recording works again.
  host.onEditor = nullptr;
  rec.Fullscreen1Click();
  EXPECT_EQ(state.BusyState(), kBusyRecording);
}

TEST_F(RecorderEndTest, ClickHookRemovedWhateverTheSettingSaysNow) {
  state.Settings.RecVideoMouseSound = true;
  state.Settings.ClickSoundNumber = 2;
  Record();
  svc.runner.Output(kProgress);
  EXPECT_EQ(svc.hookSound, 2);
  state.Settings.RecVideoMouseSound = false;  // the settings dialog changed it meanwhile
  svc.runner.End(0);
  EXPECT_EQ(svc.hookSound, 0);
}

TEST_F(RecorderEndTest, OwnerNamedUntilTheEndAndLeftOversResetAtStart) {
  Record();
  EXPECT_EQ(RegInt("RecPID"), 4242);
  svc.runner.Output(kProgress);
  EXPECT_EQ(RegInt("RecW"), 1);
  EXPECT_EQ(RegInt("RecPID"), 4242);  // the program dies now: the next start sees it
  rec.ResetLeftOverConfiguration();  // (what the next start does)
  EXPECT_TRUE(Neutral());
  ASSERT_FALSE(svc.log.empty());
  EXPECT_EQ(svc.log.back().rfind("Err - ", 0), 0u) << svc.log.back();
  const size_t lines = svc.log.size();
  rec.ResetLeftOverConfiguration();  // neutral: nothing to say
  EXPECT_EQ(svc.log.size(), lines);
}

// The desktop source mixes in the microphone only when it is the chosen audio source; the
// values are there while the encoder starts and gone once it runs, and on every other end.
TEST_F(RecorderEndTest, TheMicrophoneMixIsArmedOnlyForTheDesktopSourceAndOnlyWhileTheEncoderStarts) {
  const std::string otherDevice = "@device_cm_{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{1}";
  struct Case {
    const char* name;
    bool mix, recAudio, otherSource;
    const char* device;
    bool armed;
  } cases[] = {
      {"desktop source", true, true, false, "Microphone (USB)", true},
      {"another device chosen", true, true, true, "Microphone (USB)", false},
      {"mix off", false, true, false, "Microphone (USB)", false},
      {"no audio", true, false, false, "Microphone (USB)", false},
      {"no device named", true, true, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.Settings.RecMicMix = c.mix;
    state.Settings.RecAudio = c.recAudio;
    state.Settings.RecMicMixDevice = c.device;
    state.Settings.RecDesktopLevel = 80;
    state.Settings.RecMicLevel = 150;
    state.Store->WriteString("Settings\\RecAudioSourceID", c.otherSource ? otherDevice : "");
    if (c.otherSource) svc.audioDevices.insert(otherDevice);
    Record();
    EXPECT_EQ(!IsNeutralMicMixSettings(*registry), c.armed);
    if (c.armed) {
      EXPECT_EQ(RegInt("RecMicMix"), 1);
      EXPECT_EQ(registry->ReadString(RegRoot::CurrentUser, kProgramRegistryKey, "RecMicMixDevice"), c.device);
      EXPECT_EQ(RegInt("RecDesktopLevel"), 80);
      EXPECT_EQ(RegInt("RecMicLevel"), 150);
    }
    svc.runner.Output(kProgress);
    EXPECT_TRUE(IsNeutralMicMixSettings(*registry));
    svc.runner.End(0);
    svc.audioDevices.clear();
  }
}

TEST_F(RecorderEndTest, TheMicrophoneMixIsNeutralOnEveryOtherEnd) {
  state.Settings.RecMicMix = true;
  state.Settings.RecMicMixDevice = "Mic";
  // Ended before the encoder's first progress.
  Record();
  ASSERT_FALSE(IsNeutralMicMixSettings(*registry));
  svc.runner.End(1);
  EXPECT_TRUE(IsNeutralMicMixSettings(*registry));
  // Program exit during the start.
  Record();
  rec.StopForExit();
  EXPECT_TRUE(IsNeutralMicMixSettings(*registry));
  // Left by a program that died: reset at the next start, with an error line.
  SetMicMixSettings(*registry, state.Settings);
  RESETScreenRECSettings(*registry);
  rec.ResetLeftOverConfiguration();
  EXPECT_TRUE(IsNeutralMicMixSettings(*registry));
  EXPECT_EQ(svc.log.back().rfind("Err - ", 0), 0u) << svc.log.back();
}

TEST_F(RecorderEndTest, ASecondSelectionNeverStartsASecondEncoder) {
  Record();
  const std::string file = state.CurrentVideoFile;
  ASSERT_FALSE(file.empty());
  TCaptureSelection area;
  area.selection_type = stArea;
  area.position_left = 10;
  area.width = area.height = 100;
  rec.RecordSelection(area);  // the overlay's "Select" or a pick that got through
  EXPECT_FALSE(host.startTimer);
  EXPECT_EQ(svc.runner.runs, 1);
  EXPECT_EQ(svc.runner.refusedRuns, 0);
  EXPECT_EQ(state.CurrentVideoFile, file);
  EXPECT_EQ(state.CaptureSelection.selection_type, stFullscreen);
  svc.files.insert(file);
  svc.runner.End(0);
  ASSERT_EQ(host.balloons.size(), 1u);  // the first recording is announced
  EXPECT_NE(host.balloons[0].text.find(file), std::string::npos);
}

TEST_F(RecorderEndTest, StopGuardLetsAQueuedNormalEndDecide) {
  state.Settings.ShowVideoEditor = true;
  Record();
  svc.runner.Output(kProgress);
  svc.files.insert(kVideo);
  rec.stop_buttonClick();
  svc.runner.exited = true;  // the encoder finished; its end event is still queued
  rec.OnTimer(RecordingTimer::StopGuard);
  EXPECT_EQ(svc.runner.terminates, 0);
  EXPECT_TRUE(svc.TimerOn(RecordingTimer::StopGuard));
  svc.runner.End(0);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Editor"), 1);  // complete: the editor opens
  EXPECT_TRUE(host.balloons.empty());
  EXPECT_FALSE(svc.TimerOn(RecordingTimer::StopGuard));
}

// The encoder ends while a part records without anyone asking (ended from outside, out of
// memory, a full disk): the panel returns, the user learns why and where the file is, and a new
// recording can start. Ends that were asked for, or a start that failed, say nothing of it.
TEST_F(RecorderEndTest, AnEncoderThatDiesIsToldAndTheNextRecordingStarts) {
  const std::string died = "The recorder stopped unexpectedly: the recording has ended. The file may be incomplete.";
  const std::string full = "The disk is full: the recording has ended. The file may be incomplete.";
  struct Case {
    const char* name;
    bool progress;
    bool stop;
    const char* line;  // the encoder's last words
    uint32_t exitCode;
    std::string balloon;  // empty: the normal end
  } cases[] = {
      {"killed", true, false, "", 0, died},
      {"crashed", true, false, "", 0xC0000005, died},
      {"the disk filled", true, false, "av_interleaved_write_frame(): No space left on device", 1, full},
      {"stopped", true, true, "", 0, ""},
      {"a start that failed", false, false, "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.balloons.clear();
    host.calls.clear();
    svc.log.clear();
    state.Settings.ShowVideoEditor = true;
    Record();
    const std::string file = state.CurrentVideoFile;  // each takes a free name
    if (c.progress) svc.runner.Output(kProgress);
    svc.files.insert(file);
    if (c.stop) rec.stop_buttonClick();
    if (*c.line) svc.runner.Output(c.line);
    EXPECT_EQ(host.visible, c.stop);  // the panel sat on the recorded display; Stop brings it back
    svc.runner.End(c.exitCode);
    EXPECT_TRUE(host.visible);
    EXPECT_EQ(state.BusyState(), kBusyIdle);
    EXPECT_FALSE(host.recordingPanel);
    EXPECT_TRUE(Neutral());
    EXPECT_EQ(svc.LogHas("Err - The recorder ended by itself while recording (exit code " + std::to_string(c.exitCode) +
                         ")."),
              !c.balloon.empty());
    if (c.balloon.empty()) {
      EXPECT_TRUE(host.balloons.empty());
      continue;
    }
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Editor"), 0);
    ASSERT_EQ(host.balloons.size(), 1u);
    EXPECT_EQ(host.balloons[0].text, c.balloon + "\r" + file);
    EXPECT_EQ(host.balloons[0].icon, NoticeIcon::Warning);
    EXPECT_EQ(state.LastSavedFile, file);
  }
  // A death between two recordings leaves nothing behind for the next one.
  host.balloons.clear();
  Record();
  svc.runner.Output(kProgress);
  rec.stop_buttonClick();
  svc.runner.End(0);
  EXPECT_TRUE(host.balloons.empty());
}

TEST_F(RecorderEndTest, StopGuardCountsFromTheEncodersLastOutput) {
  Record();
  svc.runner.Output(kProgress);
  rec.stop_buttonClick();
  svc.timers.erase(RecordingTimer::StopGuard);
  // Still writing the file's end: each line pushes the limit back.
  svc.runner.Output("[mp4 @ 0x1] Starting second pass: moving the moov atom to the beginning of the file");
  EXPECT_EQ(svc.timers[RecordingTimer::StopGuard], Recorder::kDefaultStopTimeoutMs);
  // Before Stop, output never arms the guard.
  svc.runner.End(0);
  Record();
  svc.runner.Output(kProgress);
  EXPECT_FALSE(svc.TimerOn(RecordingTimer::StopGuard));
}

TEST_F(RecorderEndTest, TheEditorWaitsForOtherActivitiesAndTheFileIsAnnounced) {
  // The encoder finished (Stop from the tray) while a screenshot's window pick runs: no editor
  // over the pick.
  state.Settings.ShowVideoEditor = true;
  Record();
  svc.runner.Output(kProgress);
  svc.files.insert(kVideo);
  ActivityScope pick = state.Activities.Enter(Activity::WindowForScreenshot);
  rec.stop_buttonClick();
  svc.runner.End(0);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Editor"), 0);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].text, "Screen recording video saved to file:\r" + kVideo);
  EXPECT_EQ(state.LastSavedFile, kVideo);
  EXPECT_EQ(state.BusyState(), kBusyWindowForScreenshot);
  pick.Leave();
  EXPECT_TRUE(state.Activities.Idle());
}

class PauseTest : public RecorderEndTest {
 protected:
  const std::string part1 = "C:\\Videos\\Video_20250307_090502.part1.mp4";
  const std::string part2 = "C:\\Videos\\Video_20250307_090502.part2.mp4";
  const std::string list = "C:\\Videos\\Video_20250307_090502.parts.txt";
  static std::string At(int seconds) {
    return "frame=  150 fps= 30 q=28.0 size=    2048kB time=00:00:0" + std::to_string(seconds) + ".00 bitrate=3355.4kbits/s";
  }
  // The encoder finishes the file it was writing, then ends.
  void FinishPart(const std::string& file, uint32_t code = 0) {
    svc.files.insert(file);
    svc.runner.End(code);
  }
  std::string OutputOfRun() {
    const std::string& c = svc.runner.options.commandLine;
    const size_t end = c.rfind('"'), start = c.rfind('"', end - 1);
    return c.substr(start + 1, end - start - 1);
  }
  // A recording of two parts (3 s each): paused once, resumed, and paused again when asked.
  void TwoParts(bool pausedAtTheEnd) {
    Record();
    svc.runner.Output(At(3));
    rec.PauseResume();
    FinishPart(kVideo);
    rec.PauseResume();
    svc.runner.Output(At(3));
    if (!pausedAtTheEnd) return;
    rec.PauseResume();
    FinishPart(part2);
  }
  // The join's run: its report, and the file it writes (with an index of what it joined).
  void Join(int streams, const std::string& time, uint32_t code = 0, std::optional<double> fileSeconds = {}) {
    for (int i = 0; i < streams; ++i) svc.runner.Output("  Stream #0:" + std::to_string(i) + " -> #0:" + std::to_string(i) + " (copy)");
    svc.runner.Output("frame=  240 fps=0.0 q=-1.0 Lsize=    4096kB time=" + time + " bitrate=1.0kbits/s");
    const double seconds = fileSeconds.value_or(*ParseEncoderTime(time));
    if (code == 0)
      svc.WriteTextFile(OutputOfRun(), streams == 2 ? mp4fixture::PartFile(seconds, seconds) : mp4fixture::PictureFile(seconds));
    svc.runner.End(code);
  }
};

TEST_F(PauseTest, PausedPartsAreJoinedIntoTheRecordingsFile) {
  Record();
  svc.runner.Output(At(5));
  rec.PauseResume();
  EXPECT_EQ(svc.runner.written, "q");
  EXPECT_TRUE(host.pauseShown);
  EXPECT_EQ(host.labels[RecordingLabel::Time], "REC: 00:00:05 (paused)");
  EXPECT_EQ(state.BusyState(), kBusyRecording);  // paused is still recording
  FinishPart(kVideo);
  EXPECT_EQ(svc.files.count(kVideo), 0u);
  EXPECT_EQ(svc.files.count(part1), 1u);
  EXPECT_EQ(svc.texts[list], "ffconcat version 1.0\nfile 'Video_20250307_090502.part1.mp4'\n");
  EXPECT_EQ(svc.runner.runs, 1);  // no encoder while paused
  EXPECT_EQ(ExitCodeLines(), 0);

  rec.PauseResume();
  EXPECT_FALSE(host.pauseShown);
  ASSERT_EQ(svc.runner.runs, 2);
  EXPECT_EQ(OutputOfRun(), part2);
  EXPECT_EQ(RegInt("RecW"), 1920);  // the source is configured again for the new part
  EXPECT_EQ(svc.texts[list],
            "ffconcat version 1.0\nfile 'Video_20250307_090502.part1.mp4'\nfile 'Video_20250307_090502.part2.mp4'\n");
  svc.runner.Output(At(3));
  EXPECT_EQ(host.labels[RecordingLabel::Time], "REC: 00:00:08");  // recorded time only
  EXPECT_EQ(RegInt("RecW"), 1);

  rec.stop_buttonClick();
  FinishPart(part2);
  ASSERT_EQ(svc.runner.runs, 3);
  EXPECT_EQ(svc.runner.options.commandLine,
            JoinCommandLine("C:\\Program Files\\MPlayer Addon\\ffmpeg.exe", list, JoiningPath(kVideo)));
  EXPECT_EQ(svc.runner.options.currentDirectory, "C:\\Videos\\");  // where the list's names are
  EXPECT_EQ(state.BusyState(), kBusyRecording);  // until the join has ended
  Join(2, "00:00:08.02");
  EXPECT_EQ(ExitCodeLines(), 1);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  for (const auto& f : {part1, part2, list}) EXPECT_EQ(svc.files.count(f), 0u) << f;
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].text, "Screen recording video saved to file:\r" + kVideo);
  EXPECT_EQ(svc.runner.refusedRuns, 0);
}

// A resume whose encoder cannot start (or no runner can be made) goes back to paused: the
// panel says so, the list names only the parts that exist, and a later resume or Stop works.
class FailedResumeTest : public PauseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedResumeTest, GoesBackToPaused) {
  Record();
  svc.runner.Output(At(3));
  rec.PauseResume();
  FinishPart(kVideo);
  if (GetParam()) svc.runnerCreatable = false;
  else svc.runner.failRun = true;
  rec.PauseResume();
  EXPECT_TRUE(svc.LogHas("Err - The recording could not be resumed: " + part2));
  EXPECT_TRUE(host.pauseShown);
  EXPECT_EQ(host.labels[RecordingLabel::Time], "REC: 00:00:03 (paused)");
  EXPECT_TRUE(rec.PauseWanted());
  EXPECT_EQ(svc.texts[list], "ffconcat version 1.0\nfile 'Video_20250307_090502.part1.mp4'\n");
  EXPECT_EQ(state.BusyState(), kBusyRecording);
  svc.runnerCreatable = true;
  svc.runner.failRun = false;
  rec.PauseResume();  // tried again
  EXPECT_FALSE(host.pauseShown);
  ASSERT_TRUE(svc.runner.running);
  EXPECT_EQ(OutputOfRun(), part2);
  svc.runner.Output(At(2));
  rec.stop_buttonClick();
  FinishPart(part2);
  Join(2, "00:00:05.00");
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_EQ(svc.files.count(kVideo), 1u);
}
INSTANTIATE_TEST_SUITE_P(EncoderOrRunner, FailedResumeTest, ::testing::Values(false, true));

TEST_F(PauseTest, StopWhilePausedKeepsWhatWasRecorded) {
  Record();
  svc.runner.Output(At(4));
  rec.PauseResume();
  FinishPart(kVideo);
  rec.stop_buttonClick();  // a single part: it is the recording, nothing to join
  EXPECT_EQ(svc.runner.runs, 1);
  EXPECT_EQ(svc.files.count(kVideo), 1u);
  EXPECT_EQ(svc.files.count(part1), 0u);
  EXPECT_EQ(svc.files.count(list), 0u);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_EQ(state.LastSavedFile, kVideo);

  // Two parts, paused again, then Stop: joined (the first recording was moved away, so the
  // second one gets the same name).
  svc.files.erase(kVideo);
  TwoParts(true);
  rec.stop_buttonClick();
  EXPECT_EQ(svc.runner.options.commandLine.find("-f concat") != std::string::npos, true);
  Join(2, "00:00:06.00");
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2), 0u);
}

TEST_F(PauseTest, EachPartIsJoinedUpToWhereItsShorterStreamEnds) {
  // The encoder stops its inputs when asked, not in step: a part's sound may run on past its
  // picture or stop short of it. Cut at the shorter one, the next part's sound starts with its
  // picture, and the joined streams end together.
  Record();
  svc.runner.Output(At(3));
  rec.PauseResume();
  svc.texts[kVideo] = mp4fixture::PartFile(3.0, 3.25);
  FinishPart(kVideo);
  rec.PauseResume();
  svc.runner.Output(At(3));
  rec.stop_buttonClick();
  svc.texts[part2] = mp4fixture::PartFile(3.1, 2.9);
  FinishPart(part2);
  EXPECT_EQ(svc.texts[list],
            "ffconcat version 1.0\nfile 'Video_20250307_090502.part1.mp4'\noutpoint 3.000000\n"
            "file 'Video_20250307_090502.part2.mp4'\noutpoint 2.900000\n");
  Join(2, "00:00:05.90");  // what the cut parts hold, not the 6 s the encoder counted
  EXPECT_EQ(ExitCodeLines(), 1);
  for (const auto& f : {part1, part2, list}) EXPECT_EQ(svc.files.count(f), 0u) << f;
  EXPECT_TRUE(LogHas("Inf - Recorded part: " + part1 + " (picture 3.000 s, sound 3.250 s)"));
}

TEST_F(PauseTest, CommandsDuringAStartOrAnEndWaitForItAndNeverRunTwoEncoders) {
  Record();
  rec.PauseResume();  // before the first progress: kept
  EXPECT_EQ(svc.runner.written, "");
  svc.runner.Output(At(1));
  EXPECT_EQ(svc.runner.written, "q");
  rec.PauseResume();  // resumed while the part is still being finished
  EXPECT_EQ(svc.runner.runs, 1);
  FinishPart(kVideo);
  EXPECT_EQ(svc.runner.runs, 2);  // the next part starts as soon as the last has ended
  EXPECT_EQ(OutputOfRun(), part2);
  // Many short pauses: each waits for its part.
  for (int i = 0; i < 3; ++i) {
    rec.PauseResume();
    rec.PauseResume();
    svc.runner.Output(At(1));
  }
  EXPECT_EQ(svc.runner.refusedRuns, 0);
}

TEST_F(PauseTest, NoPauseDuringTheCountdownOrOnceStopped) {
  state.Settings.RecVideoShowCountdown = true;
  rec.Fullscreen1Click();
  EXPECT_FALSE(rec.CanPauseOrResume());
  rec.PauseResume();
  EXPECT_FALSE(host.pauseShown);
  rec.stop_buttonClick();
  EXPECT_EQ(state.BusyState(), kBusyIdle);

  Record();
  svc.runner.Output(At(2));
  rec.stop_buttonClick();
  EXPECT_FALSE(rec.CanPauseOrResume());
  rec.PauseResume();
  EXPECT_EQ(svc.runner.written, "q");
  FinishPart(kVideo);
  EXPECT_EQ(svc.files.count(kVideo), 1u);
}

TEST_F(PauseTest, AFailedJoinKeepsThePartsAndSaysWhere) {
  TwoParts(false);
  rec.stop_buttonClick();
  FinishPart(part2);
  Join(2, "00:00:02.00", 1);  // the disk filled during the join
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2) + svc.files.count(list), 3u);
  EXPECT_EQ(svc.files.count(kVideo), 0u);
  ASSERT_EQ(host.errorDialogs.size(), 1u);
  EXPECT_NE(host.errorDialogs[0].find(list), std::string::npos);
  EXPECT_TRUE(std::any_of(svc.log.begin(), svc.log.end(),
                          [](const std::string& l) { return l.rfind("Err - The recorded parts could not be joined", 0) == 0; }));
  EXPECT_EQ(state.BusyState(), kBusyIdle);
}

TEST_F(PauseTest, ExitWhilePausedJoinsBeforeTheProgramEnds) {
  TwoParts(true);
  host.onWait = [&] {
    if (svc.runner.running && svc.runner.options.commandLine.find("-f concat") != std::string::npos) Join(2, "00:00:06.00");
  };
  // In the main window's order: the closing form clears its current file before the recorder
  // is told to stop.
  state.CurrentVideoFile.clear();
  rec.StopForExit();
  EXPECT_EQ(svc.runner.options.commandLine,
            JoinCommandLine("C:\\Program Files\\MPlayer Addon\\ffmpeg.exe", list, JoiningPath(kVideo)));
  EXPECT_EQ(svc.files.count(kVideo), 1u);
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2), 0u);
  EXPECT_TRUE(host.balloons.empty());  // nothing pops up while the program closes
}

// The join shows how far it got; one that stops writing for the stop limit is ended and the
// parts are kept; Exit waits for a join that goes on writing, however long it takes.
TEST_F(PauseTest, TheJoinShowsItsProgressAndIsGuardedByItsOutput) {
  TwoParts(true);
  rec.stop_buttonClick();
  EXPECT_EQ(host.labels[RecordingLabel::Time], "Joining the parts: 0 %");
  svc.runner.Output("frame=  120 fps=0.0 q=-1.0 size=    2048kB time=00:00:03.00 bitrate=1.0kbits/s");
  EXPECT_EQ(host.labels[RecordingLabel::Time], "Joining the parts: 50 %");
  EXPECT_EQ(svc.timers[RecordingTimer::StopGuard], Recorder::kDefaultStopTimeoutMs);
  rec.OnTimer(RecordingTimer::StopGuard);  // nothing more for the whole limit
  EXPECT_EQ(svc.runner.terminates, 1);
  EXPECT_TRUE(LogHas("Err - The join did not progress, terminating..."));
  svc.runner.End(1);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2), 2u);
  EXPECT_EQ(svc.files.count(kVideo), 0u);
  EXPECT_EQ(host.errorDialogs.size(), 1u);
}

TEST_F(PauseTest, ExitWaitsForAJoinThatGoesOnWriting) {
  TwoParts(true);
  int lines = 0;
  host.onWait = [&] {
    if (!svc.runner.running || svc.runner.options.commandLine.find("-f concat") == std::string::npos) return;
    // Two lines a second for a minute: far past the exit's wait without output.
    if (++lines < 1200) {
      if (lines % 5 == 0) svc.runner.Output("frame=  1 fps=0.0 q=-1.0 size=  1kB time=00:00:0" + std::to_string(lines / 200) + ".00 bitrate=1");
      return;
    }
    Join(2, "00:00:06.00");
  };
  rec.StopForExit();
  EXPECT_EQ(svc.runner.terminates, 0);
  EXPECT_EQ(svc.files.count(kVideo), 1u);
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2), 0u);
}

// Paused, or recording its second part, when Windows ends the session: Windows may end the
// process at any moment, so no join starts; the parts and the list naming them stay for the
// next start.
class SessionEndTest : public PauseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionEndTest, StartsNoJoin) {
  TwoParts(GetParam());
  const int runs = svc.runner.runs;
  host.onWait = [&] {
    if (svc.runner.running) FinishPart(part2);
  };
  rec.StopForSessionEnd();
  EXPECT_EQ(svc.runner.runs, runs);  // no join
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2), 2u);
  EXPECT_EQ(svc.texts[list], PartListText(std::vector<std::string>{part1, part2}));
  EXPECT_EQ(svc.files.count(kVideo), 0u);
  EXPECT_TRUE(LogHas("Inf - The session ends: the recorded parts are joined at the next start: " + list));
}

INSTANTIATE_TEST_SUITE_P(PausedOrRecording, SessionEndTest, ::testing::Bool());

TEST_F(PauseTest, PartsLeftByAnEarlierRunAreJoinedAtTheStart) {
  // The program was killed during a pause: two parts and their list are left. The first was
  // measured when it ended; the second is measured now.
  svc.WriteTextFile(part1, mp4fixture::PartFile(4.0, 4.2));
  svc.WriteTextFile(part2, mp4fixture::PartFile(4.1, 3.9));
  svc.WriteTextFile(list, PartListText(std::vector<RecordedPart>{{part1, 4.0}, {part2, std::nullopt}}));
  // Another list whose recording exists already, and one that is not ours: left alone.
  const std::string other = "C:\\Videos\\Video_1.parts.txt";
  svc.files.insert("C:\\Videos\\Video_1.mp4");
  svc.files.insert("C:\\Videos\\Video_1.part1.mp4");
  svc.WriteTextFile(other, PartListText({"C:\\Videos\\Video_1.part1.mp4"}));
  svc.WriteTextFile("C:\\Videos\\notes.parts.txt", "shopping list\n");
  rec.JoinLeftOverParts();
  ASSERT_EQ(svc.runner.runs, 1);
  EXPECT_EQ(svc.runner.options.commandLine,
            JoinCommandLine("C:\\Program Files\\MPlayer Addon\\ffmpeg.exe", list, JoiningPath(kVideo)));
  EXPECT_EQ(svc.texts[list], PartListText(std::vector<RecordedPart>{{part1, 4.0}, {part2, 3.9}}));
  EXPECT_TRUE(state.Activities.IsRunning(Activity::Joining));
  EXPECT_FALSE(state.Activities.Allows(Command::RecordFullscreen));  // the one runner is busy
  Join(2, "00:00:08.00");
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2) + svc.files.count(list), 0u);
  EXPECT_EQ(svc.files.count(kVideo), 1u);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].text, "The parts of a recording that was interrupted were joined into:\r" + kVideo);
  EXPECT_EQ(state.LastSavedFile, kVideo);
  EXPECT_TRUE(state.Activities.Idle());
  EXPECT_EQ(svc.runner.runs, 1);  // the others are left as they are
  EXPECT_EQ(svc.files.count(other), 1u);
  EXPECT_EQ(svc.files.count("C:\\Videos\\notes.parts.txt"), 1u);
}

TEST_F(PauseTest, ARecordingNeverTakesTheNameOfAnEarlierOne) {
  // A template without seconds, or two recordings within one second: the earlier recording, or
  // the parts of one that is still to be joined, keep their names.
  const std::string stem = "C:\\Videos\\Video_20250307_090502";
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{}, stem + ".mp4"},
      {{stem + ".mp4"}, stem + "_1.mp4"},
      {{stem + ".mp4", stem + "_1.mp4"}, stem + "_2.mp4"},
      {{stem + ".parts.txt"}, stem + "_1.mp4"},
      {{stem + ".part1.mp4"}, stem + "_1.mp4"},
      {{stem + ".joining.mp4"}, stem + "_1.mp4"},  // a join would write over it and remove it
  };
  for (const auto& [existing, expected] : rows) {
    for (const auto& f : existing) svc.files.insert(f);
    Record();
    EXPECT_EQ(OutputOfRun(), expected) << existing.size();
    EXPECT_EQ(state.CurrentVideoFile, expected);
    svc.runner.Output(At(2));
    rec.stop_buttonClick();
    svc.runner.End(0);
    for (const auto& f : existing) EXPECT_EQ(svc.files.count(f), 1u) << f;
    for (const auto& f : existing) svc.files.erase(f);
  }
}

TEST_F(PauseTest, AListThatNamesOtherFilesLeavesThemAlone) {
  // Lists the program did not write, in a recordings folder that may be Downloads: the files
  // they name are never joined or removed. Each list is of its own recording "Rec<n>".
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"somebody else's videos", {"Holiday.mp4", "Wedding.mp4"}},
      {"own parts and another file", {"Rec1.part1.mp4", "Holiday.mp4"}},
      {"parts out of order", {"Rec2.part2.mp4", "Rec2.part1.mp4"}},
      {"the parts of another recording", {"Video_1.part1.mp4", "Video_1.part2.mp4"}},
      {"the recording itself", {"Rec4.mp4", "Rec4.part2.mp4"}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& [name, files] = rows[i];
    const std::string stem = "C:\\Videos\\Rec" + std::to_string(i);
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back("C:\\Videos\\" + f);
    for (const auto& p : paths) svc.files.insert(p);
    svc.WriteTextFile(stem + ".parts.txt", PartListText(paths));
  }
  const auto before = svc.files;
  rec.JoinLeftOverParts();
  EXPECT_EQ(svc.runner.runs, 0);
  EXPECT_EQ(svc.files, before);  // nothing removed, renamed or made
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& name = rows[i].first;
    const std::string stem = "C:\\Videos\\Rec" + std::to_string(i);
    EXPECT_TRUE(LogHas("Err - A list of recorded parts names files the program did not record; they are left alone: " +
                       stem + ".parts.txt"))
        << name;
  }
  EXPECT_TRUE(host.balloons.empty());
}

TEST_F(PauseTest, AJoinedFileIsTheRecordingOnlyOnceItsIndexHoldsEverything) {
  // The encoder said all was well, but the file it wrote is short (the disk filled, a power
  // cut): it never takes the recording's name, and the parts stay.
  TwoParts(true);
  rec.stop_buttonClick();
  Join(2, "00:00:06.00", 0, 2.5);
  EXPECT_EQ(svc.files.count(kVideo), 0u);
  EXPECT_EQ(svc.files.count(JoiningPath(kVideo)), 0u);
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2) + svc.files.count(list), 3u);
  EXPECT_TRUE(LogHas("Err - The joined file does not hold what was recorded: " + JoiningPath(kVideo)));
  EXPECT_EQ(host.errorDialogs.size(), 1u);
}

TEST_F(PauseTest, AJoinCutOffAfterItsRenameIsFinishedAtTheNextStart) {
  // The recording's file holds the whole join; only its parts were still to go.
  svc.WriteTextFile(part1, mp4fixture::PartFile(4.0, 4.0));
  svc.WriteTextFile(part2, mp4fixture::PartFile(4.0, 4.0));
  svc.WriteTextFile(list, PartListText(std::vector<RecordedPart>{{part1, 4.0}, {part2, 4.0}}));
  svc.WriteTextFile(kVideo, mp4fixture::PartFile(8.0, 8.0));
  rec.JoinLeftOverParts();
  EXPECT_EQ(svc.runner.runs, 0);
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2) + svc.files.count(list), 0u);
  EXPECT_EQ(svc.files.count(kVideo), 1u);
  // A recording file that does not hold the parts is somebody's: the parts stay beside it.
  svc.WriteTextFile(part1, mp4fixture::PartFile(4.0, 4.0));
  svc.WriteTextFile(part2, mp4fixture::PartFile(4.0, 4.0));
  svc.WriteTextFile(list, PartListText(std::vector<RecordedPart>{{part1, 4.0}, {part2, 4.0}}));
  svc.WriteTextFile(kVideo, mp4fixture::PartFile(3.0, 3.0));
  rec.JoinLeftOverParts();
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2) + svc.files.count(list), 3u);
  EXPECT_EQ(svc.texts[kVideo], mp4fixture::PartFile(3.0, 3.0));
}

TEST_F(PauseTest, ALeftOverPartWithoutAnIndexKeepsEveryPart) {
  // The stop guard had to kill the encoder of the last part: it has no index, and a join
  // would fail on it. Nothing is joined or removed, and the user is told where the parts are.
  svc.WriteTextFile(part1, mp4fixture::PartFile(4.0, 4.0));
  svc.files.insert(part2);
  svc.WriteTextFile(list, PartListText({part1, part2}));
  rec.JoinLeftOverParts();
  EXPECT_EQ(svc.runner.runs, 0);
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2) + svc.files.count(list), 3u);
  EXPECT_EQ(svc.files.count(kVideo), 0u);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].icon, NoticeIcon::Error);
  EXPECT_TRUE(LogHas("Err - A part of an interrupted recording has no index; the parts are kept: " + list));
}

TEST_F(PauseTest, ALeftOverJoinThatFailsKeepsTheParts) {
  svc.WriteTextFile(part1, mp4fixture::PartFile(4.0, 4.0));
  svc.WriteTextFile(part2, mp4fixture::PartFile(4.0, 4.0));
  svc.WriteTextFile(list, PartListText({part1, part2}));
  rec.JoinLeftOverParts();
  Join(0, "00:00:00.00", 1);
  EXPECT_EQ(svc.files.count(part1) + svc.files.count(part2) + svc.files.count(list), 3u);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].icon, NoticeIcon::Error);
  rec.JoinLeftOverParts();  // not tried again in this run
  EXPECT_EQ(svc.runner.runs, 1);
}

TEST_F(RecorderEndTest, AStopAndANewRecordingDuringTheMissingEncoderBoxAreLeftAlone) {
  svc.files.clear();  // no encoder
  state.Settings.RecVideoShowCountdown = false;
  int boxes = 0;
  host.onMessageBox = [&] {
    if (++boxes > 1) return;
    rec.stop_buttonClick();  // the user stops while the box is up
    EXPECT_EQ(state.BusyState(), kBusyIdle);
    svc.files.insert("C:\\Program Files\\MPlayer Addon\\ffmpeg.exe");
    rec.Fullscreen1Click();  // and a hotkey starts the next recording
    rec.StartRecorderTimerTimer();
  };
  rec.Fullscreen1Click();
  FireStart();
  EXPECT_EQ(ExitCodeLines(), 1);                   // the first recording ended once
  EXPECT_EQ(state.BusyState(), kBusyRecording);    // the second one still runs
  EXPECT_EQ(svc.runner.runs, 1);
  EXPECT_TRUE(host.recordingPanel);
}

}  // namespace
}  // namespace krv
