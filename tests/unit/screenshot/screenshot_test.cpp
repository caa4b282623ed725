/*
 * Runs the screenshot commands from click to saved file and balloon against fakes for the user
 * interface and the system. FakeHost lists its calls in order, and FakeServices adds its screen
 * copies to the same list, so hiding, copying and showing can be checked as one sequence. Both
 * fakes and the Screenshots object share one AppState, whose activities determine the busy state.
 * The full display is captured at a timer tick, an area from within the overlay and a window after
 * a separate pick.
 */
#include "screenshot/screenshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <functional>
#include <map>
#include <stdexcept>

#include "base/temp_dir.hpp"

namespace krv {
namespace {

struct FakeHost : ScreenshotHost {
  // Must be set before the overlay or the picking is started, since both enter their activity
  // through it.
  AppState* state = nullptr;
  std::vector<std::string> calls;
  // Filled by FakeServices::CopyScreen, so it shows the busy state at the moment of the copy.
  std::vector<uint8_t> busyAtCapture;
  struct Balloon {
    std::string title, text;
    bool error;
    int seconds;
  };
  std::vector<Balloon> balloons;
  bool throwOnBalloon = false;
  bool visible = true;
  bool timer = false;
  // Runs while the overlay's activity is still in force; tests start their snapshot from here.
  std::function<void()> overlay;
  ActivityScope picking;  // what the real window picking holds until its pick

  std::string Translate(const std::string& s) override {
    calls.push_back("Translate");
    // One text has a translation and the rest come back unchanged, so a balloon shows whether its
    // text went through here.
    return s == "Window snapshot saved:" ? "Fenster gespeichert:" : s;
  }
  void PumpMessages(uint32_t ms) override { calls.push_back("Pump " + std::to_string(ms)); }
  void SaveFormPositionToRegistry() override { calls.push_back("SavePosition"); }
  void ShowMainWindow() override { calls.push_back("Show"), visible = true; }
  void HideMainWindow() override { calls.push_back("Hide"), visible = false; }
  bool MainWindowVisible() override { return visible; }
  void ShowSnapshotBalloon(const std::string& title, const std::string& text, bool error, int seconds) override {
    // Noted before the throw, so a failed balloon appears among the calls but not in balloons.
    calls.push_back("Balloon");
    if (throwOnBalloon) throw std::runtime_error("no tray");
    balloons.push_back({title, text, error, seconds});
  }
  void SetFullscreenSnapTimer(bool on) override {
    calls.push_back(on ? "TimerOn" : "TimerOff");
    timer = on;
  }
  void ShowAreaOverlayForSnapshot() override {
    // As the real overlay: an activity while it shows.
    ActivityScope shown = state->Activities.Enter(Activity::AreaForScreenshot);
    calls.push_back("Overlay busy " + std::to_string(state->BusyState()));
    if (overlay) overlay();
  }
  void StartWindowPickingForSnapshot() override {
    calls.push_back("Picking");
    picking = state->Activities.Enter(Activity::WindowForScreenshot);
  }
  // The pick: picking ends, then the screenshot of the window.
  void Pick(Screenshots& shots, uintptr_t window) {
    picking.Leave();
    // The selection is a local one. The shared state.CaptureSelection may belong to a running
    // recording and is left alone.
    TCaptureSelection sel;
    sel.capture_mode = cmSnapshot;
    sel.selection_type = stWindow;
    sel.selection_handle = window;
    shots.DoSnapshot(sel);
  }
  void CloseAreaOverlay() override { calls.push_back("CloseOverlay"); }
  void HidePickerFrame() override { calls.push_back("HideFrame"); }
  void ResetHighlightedWindow() override { calls.push_back("ResetHighlight"); }
};

struct FakeServices : ScreenshotServices {
  FakeHost* host = nullptr;
  AppState* state = nullptr;
  std::vector<std::string> log, folders;
  // The clock stands still, so snapshots within a test get the same time in their names and
  // collide unless a suffix is added.
  LocalDateTime now{2026, 3, 4, 5, 6, 7};
  // In this namespace a Rect holds left, top, right and bottom. The second display is 1024 x 768
  // and lies left of and above the origin.
  std::vector<DisplayInfo> displays{{Rect{0, 0, 1280, 800}}, {Rect{-1024, -100, 0, 668}}};
  std::map<uintptr_t, Rect> windows;
  std::vector<Rect> copied;
  std::vector<bool> cursorFlags;
  std::string copyError, writeError;
  std::map<std::string, std::string> files;
  uintptr_t front = 0;

  void Log(const std::string& line) override { log.push_back(line); }
  LocalDateTime Now() override { return now; }
  bool ForceDirectories(const std::string& path) override {
    folders.push_back(path);
    return true;
  }
  std::vector<DisplayInfo> Displays() override { return displays; }
  void BringToFront(uintptr_t w) override {
    host->calls.push_back("Front");
    front = w;
  }
  bool WindowRect(uintptr_t w, Rect* r) override {
    auto it = windows.find(w);
    // An unknown handle acts as a window that has been closed.
    if (it == windows.end()) return false;
    *r = it->second;
    return true;
  }
  bool CopyScreen(const Rect& r, bool cursor, Image* img, std::string* error) override {
    // The copy is recorded before any simulated failure, so a failing copy still counts as
    // attempted.
    host->calls.push_back("Copy");
    host->busyAtCapture.push_back(state->BusyState());
    EXPECT_FALSE(host->visible) << "the panel must be hidden while the screen is copied";
    copied.push_back(r);
    cursorFlags.push_back(cursor);
    if (!copyError.empty()) {
      *error = copyError;
      return false;
    }
    *img = Image(r.Width(), r.Height());
    return true;
  }
  // Files written earlier in the test count as taken, which is what forces the numbered names.
  bool PathTaken(const std::string& path) override { return everyNameTaken || files.count(path) > 0; }
  bool everyNameTaken = false;
  bool WriteFileReplacing(const std::string& path, const std::string& data, std::string* error) override {
    // A failed write leaves files untouched, so an empty map proves that nothing was saved.
    if (!writeError.empty()) {
      *error = writeError;
      return false;
    }
    files[path] = data;
    return true;
  }
};

class ScreenshotTest : public TempDir {
 protected:
  void SetUp() override {
    // The base class goes first, because Path is used on the next line.
    TempDir::SetUp();
    state.Store = std::make_unique<SettingsStore>(Path("KorvaneScreenRec.xml"));
    // These paths are mere keys in the fake's map; no picture reaches the disk.
    state.Settings.SnapshotFolder = "C:\\Shots\\";
    state.Settings.SnapshotExtension = "png";
    host.state = &state;
    svc.host = &host;
    svc.state = &state;
  }

  static TCaptureSelection Area(Rect r) {
    TCaptureSelection sel;
    sel.capture_mode = cmSnapshot;
    sel.selection_type = stArea;
    sel.selection_rectangle = r;
    return sel;
  }

  // Members are destroyed in reverse order: shots goes first and state last, after the activity
  // scope that host may still hold.
  AppState state;
  FakeHost host;
  FakeServices svc;
  Screenshots shots{state, host, svc};
};

TEST(SnapshotFileName, EdgeCases) {
  const LocalDateTime t{2026, 1, 2, 3, 4, 5};
  // The folder has no trailing backslash and gets one. The next case has one already, which is not
  // doubled.
  EXPECT_EQ(SnapshotFilePath("C:\\S", kDefaultSnapshotFileTemplate, "jpg", t), "C:\\S\\Screenshot_20260102_030405.jpg");
  EXPECT_EQ(SnapshotFilePath("C:\\S\\", "", "png", t), "C:\\S\\.png");
  EXPECT_EQ(SnapshotFilePath("C:\\S", "  <>  ", "bmp", t), "C:\\S\\.bmp");
  // The slash becomes an underscore, the colon is dropped, and %h is the hour in two digits:
  // a_b03.
  EXPECT_EQ(SnapshotFilePath("C:\\S", "a/b:%h", "png", t), "C:\\S\\a_b03.png");
  EXPECT_EQ(TemporarySiblingPath("C:\\S\\x.png"), "C:\\S\\x.png.tmp");
}

TEST_F(ScreenshotTest, FullscreenTimerCapturesTheSelectedDisplay) {
  shots.MenuItem3Click();
  // The timer is switched off before it is switched on, so the command restarts the wait if one is
  // already running.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"TimerOff", "TimerOn"}));
  EXPECT_TRUE(host.timer);
  // Cleared so that the sequence checked at the end belongs to the tick alone.
  host.calls.clear();
  // The index counts from 0, so this selects the second display, the one with negative
  // coordinates.
  state.SelectedDisplay = 1;
  state.Settings.SnaphotMouse = true;
  shots.fullscreen_snap_timerTimer();

  EXPECT_FALSE(host.timer);
  ASSERT_EQ(svc.copied.size(), 1u);
  EXPECT_EQ(svc.copied[0], (Rect{-1024, -100, 0, 668}));
  EXPECT_EQ(svc.cursorFlags[0], true);
  EXPECT_EQ(host.busyAtCapture[0], kBusyScreenshot);
  const std::string path = "C:\\Shots\\Screenshot_20260304_050607.png";
  ASSERT_EQ(svc.files.count(path), 1u);
  EXPECT_EQ(svc.files[path].substr(1, 3), "PNG");
  EXPECT_EQ(svc.folders, (std::vector<std::string>{"C:\\Shots\\"}));
  EXPECT_EQ(state.LastSavedFile, path);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_TRUE(host.visible);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].title, "Korvane Screen Recorder");
  EXPECT_EQ(host.balloons[0].text, "Fullscreen snapshot saved:\r" + path);
  EXPECT_FALSE(host.balloons[0].error);
  EXPECT_EQ(host.balloons[0].seconds, 10);
  // The timer stops first, so a slow capture cannot be started twice. The position is saved while
  // the panel is still shown, and messages are pumped between hiding and copying so that the hide
  // can take effect before the copy.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"TimerOff", "ResetHighlight", "SavePosition", "Hide", "Pump 100", "Copy",
                                                  "Pump 100", "Show", "Translate", "Balloon"}));
}

TEST_F(ScreenshotTest, AreaSnapshotUsesTheRectangleAndReportsAWindowSnapshot) {
  state.Settings.SnapshotExtension = "jpg";
  shots.DoSnapshot(Area({10, 20, 310, 220}));
  // Compared with the full-display sequence, this one also hides the picker frame, pumps for a
  // shorter time, brings a window to the front and closes the overlay, all before the copy.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"SavePosition", "Hide", "HideFrame", "Pump 50", "Front", "CloseOverlay",
                                                  "Pump 100", "Copy", "Pump 100", "Show", "Translate", "Balloon"}));
  EXPECT_EQ(svc.copied, (std::vector<Rect>{{10, 20, 310, 220}}));
  EXPECT_EQ(svc.cursorFlags[0], false);
  const std::string path = "C:\\Shots\\Screenshot_20260304_050607.jpg";
  ASSERT_EQ(svc.files.count(path), 1u);
  EXPECT_EQ(static_cast<uint8_t>(svc.files[path][0]), 0xFF);
  EXPECT_EQ(host.balloons.at(0).text, "Fenster gespeichert:\r" + path);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
}

TEST_F(ScreenshotTest, WindowSnapshotBringsTheWindowForwardAndUsesItsFrame) {
  svc.windows[0x1234] = {100, 100, 500, 400};
  shots.MenuItem5Click();
  // The command returns while picking is still going on. The capture follows with the pick, unlike
  // the area command, which finishes within its call.
  EXPECT_EQ(state.BusyState(), kBusyWindowForScreenshot);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ResetHighlight", "Picking"}));
  host.Pick(shots, 0x1234);
  EXPECT_EQ(svc.front, 0x1234u);
  EXPECT_EQ(svc.copied, (std::vector<Rect>{{100, 100, 500, 400}}));
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_EQ(host.balloons.at(0).text.rfind("Fenster gespeichert:\r", 0), 0u);
}

TEST_F(ScreenshotTest, TwoSnapshotsInOneSecondKeepTheFirstPicture) {
  shots.DoSnapshot(Area({0, 0, 4, 4}));
  ASSERT_EQ(svc.files.size(), 1u);
  // The binding copies the entry, so the comparison further down is against the first picture as
  // it was, not against whatever the map holds by then.
  const auto [first, picture] = *svc.files.begin();
  // The three areas differ in size, so their files differ too and an overwritten picture would be
  // noticed.
  shots.DoSnapshot(Area({0, 0, 8, 8}));
  shots.DoSnapshot(Area({0, 0, 6, 6}));
  ASSERT_EQ(svc.files.size(), 3u);
  EXPECT_EQ(svc.files.at(first), picture);  // unchanged
  // Removes the four characters of ".png" so that the suffix can go before the extension.
  const std::string stem = first.substr(0, first.size() - 4);
  EXPECT_EQ(svc.files.count(stem + "_1.png"), 1u);
  EXPECT_EQ(svc.files.count(stem + "_2.png"), 1u);
  EXPECT_EQ(state.LastSavedFile, stem + "_2.png");
}

TEST_F(ScreenshotTest, NoFreeNameIsAFailureThatWritesNothing) {
  // With every candidate name taken, the search has to give up by itself; an unlimited one would
  // never return.
  svc.everyNameTaken = true;
  shots.DoSnapshot(Area({0, 0, 4, 4}));
  shots.MenuItem3Click();
  shots.fullscreen_snap_timerTimer();
  EXPECT_TRUE(svc.files.empty());
  ASSERT_EQ(host.balloons.size(), 2u);
  for (const auto& b : host.balloons)
    EXPECT_NE(b.text.find("No free file name is left in the screenshots folder."), std::string::npos) << b.text;
  EXPECT_EQ(state.BusyState(), kBusyIdle);
}

TEST_F(ScreenshotTest, TemplateIsReadAtEverySnapshot) {
  // Written to the store after shots was constructed, so the new template takes effect just
  // because it is read again. %s is the seconds, 07.
  state.Store->WriteString("Settings\\SnapshotFileTemplate", "shot %s");
  shots.DoSnapshot(Area({0, 0, 4, 4}));
  // A doubled percent sign is no escape here: both characters end up in the name.
  state.Store->WriteString("Settings\\SnapshotFileTemplate", "%%");
  shots.DoSnapshot(Area({0, 0, 4, 4}));
  EXPECT_EQ(svc.files.count("C:\\Shots\\shot 07.png"), 1u);
  EXPECT_EQ(svc.files.count("C:\\Shots\\%%.png"), 1u);
}

TEST_F(ScreenshotTest, FailuresBringThePanelBackAndTellTheUser) {
  struct Case {
    const char* name;
    std::string copyError, writeError;
    bool windowGone;
    std::string reason;
  } cases[] = {
      {"copy", "Access denied.", "", false, "Access denied."},
      {"write", "", "The disk is full.", false, "The disk is full."},
      {"window closed", "", "", true, "The window to capture no longer exists."},
  };
  for (const auto& c : cases) {
    // Assigning a fresh fake clears the calls, the balloons and the picking scope of the previous
    // round. The object stays at the same address, so svc.host remains valid, but its own state
    // pointer has to be set again.
    host = FakeHost{};
    host.state = &state;
    svc.copyError = c.copyError;
    svc.writeError = c.writeError;
    svc.log.clear();
    svc.windows.clear();
    if (!c.windowGone) svc.windows[7] = {0, 0, 50, 50};
    // Filled in beforehand, so finding it empty afterwards shows that a failure clears it and does
    // not leave an older file as the last one.
    state.LastSavedFile = "C:\\Shots\\older.png";
    shots.MenuItem5Click();
    host.Pick(shots, 7);
    EXPECT_TRUE(host.visible) << c.name;
    EXPECT_EQ(state.BusyState(), kBusyIdle) << c.name;
    EXPECT_TRUE(svc.files.empty()) << c.name;
    EXPECT_TRUE(state.LastSavedFile.empty()) << c.name;
    ASSERT_EQ(host.balloons.size(), 1u) << c.name;
    EXPECT_TRUE(host.balloons[0].error) << c.name;
    // The intended path is named in all three cases, even when the window was gone before anything
    // could be copied.
    EXPECT_EQ(host.balloons[0].text,
              "Screenshot could not be saved:\rC:\\Shots\\Screenshot_20260304_050607.png\r" + c.reason)
        << c.name;
    ASSERT_EQ(svc.log.size(), 1u) << c.name;
    EXPECT_EQ(svc.log[0].rfind("Err - ", 0), 0u) << c.name;
    EXPECT_NE(svc.log[0].find(c.reason), std::string::npos) << c.name;
  }
}

TEST_F(ScreenshotTest, BalloonErrorIsLoggedAndTheFileKept) {
  // The balloon comes after the file is written, so its error may be logged but must not undo the
  // save or leave the program busy.
  host.throwOnBalloon = true;
  shots.DoSnapshot(Area({0, 0, 4, 4}));
  EXPECT_EQ(svc.files.size(), 1u);
  EXPECT_EQ(svc.log, (std::vector<std::string>{"Err - Snapshot saved error: no tray"}));
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(state.LastSavedFile.empty());
}

TEST_F(ScreenshotTest, EmptyAreaIsAFailureNotAFile) {
  // Left and right are both 50: the width is 0 although the height is 30. It is rejected before
  // the screen is copied.
  shots.DoSnapshot(Area({50, 50, 50, 80}));
  EXPECT_TRUE(svc.copied.empty());
  EXPECT_TRUE(svc.files.empty());
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_TRUE(host.balloons[0].error);
}

TEST_F(ScreenshotTest, AreaCommandRunsTheOverlayInState5AndEndsIdle) {
  // The snapshot runs inside the overlay call, so two activities overlap.
  host.overlay = [this] { shots.DoSnapshot(Area({0, 0, 4, 4})); };  // the overlay's "Capture"
  shots.MenuItem4Click();
  EXPECT_EQ(host.calls.front(), "Overlay busy 5");
  // While both are active, the screenshot determines the busy state; once both have ended, the
  // state is idle.
  EXPECT_EQ(host.busyAtCapture, (std::vector<uint8_t>{kBusyScreenshot}));
  EXPECT_EQ(svc.files.size(), 1u);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
}

TEST_F(ScreenshotTest, SnapshotDuringARecordingKeepsTheRecordingState) {
  // From the tray while recording: afterwards the stop hotkey must still work.
  ActivityScope recording = state.Activities.Enter(Activity::Recording);
  state.CaptureSelection.selection_type = stArea;
  // An arbitrary mark, checked at the end to show that no snapshot wrote to the recording's
  // selection.
  state.CaptureSelection.position_left = 77;
  shots.MenuItem3Click();
  EXPECT_TRUE(host.timer);
  shots.fullscreen_snap_timerTimer();
  EXPECT_EQ(host.busyAtCapture, (std::vector<uint8_t>{kBusyScreenshot}));
  // The state is back to recording, not idle, because the recording's own scope was never left.
  EXPECT_EQ(state.BusyState(), kBusyRecording);

  host.overlay = [this] { shots.DoSnapshot(Area({0, 0, 4, 4})); };
  shots.MenuItem4Click();
  EXPECT_EQ(state.BusyState(), kBusyRecording);
  svc.windows[9] = {0, 0, 4, 4};
  shots.MenuItem5Click();
  host.Pick(shots, 9);
  EXPECT_EQ(state.BusyState(), kBusyRecording);
  EXPECT_EQ(svc.files.size(), 3u);  // three in one second: three names
  EXPECT_EQ(svc.copied.size(), 3u);
  // The recording's own values stay as they were: its capture selection, and the panel
  // position stored before it (which Stop puts the panel back to).
  EXPECT_EQ(state.CaptureSelection.selection_type, stArea);
  EXPECT_EQ(state.CaptureSelection.position_left, 77);
  // When idle, a snapshot does save the position; during a recording that would overwrite the
  // stored one.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "SavePosition"), 0);
}

TEST_F(ScreenshotTest, APanelThatAFullDisplayRecordingHidHidesAgain) {
  ActivityScope recording = state.Activities.Enter(Activity::Recording);
  host.visible = false;  // kept out of the video
  shots.fullscreen_snap_timerTimer();
  EXPECT_FALSE(host.visible);
  // The panel was hidden before the snapshot began, so the snapshot must not show it. The balloon
  // still appears.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Show"), 0);
  EXPECT_EQ(host.balloons.size(), 1u);
  // Idle, a screenshot shows the panel afterwards as always.
  recording.Leave();
  shots.fullscreen_snap_timerTimer();
  EXPECT_TRUE(host.visible);
}

TEST_F(ScreenshotTest, ARecordingThatEndsDuringThePickLeavesTheProgramIdle) {
  ActivityScope recording = state.Activities.Enter(Activity::Recording);
  svc.windows[9] = {0, 0, 4, 4};
  shots.MenuItem5Click();
  EXPECT_EQ(state.BusyState(), kBusyWindowForScreenshot);
  // The recording ends before the pick that started after it, so scopes can be left in a different
  // order than the reverse of entering.
  recording.Leave();  // the encoder ended and its end was handled meanwhile
  host.Pick(shots, 9);
  EXPECT_EQ(svc.copied.size(), 1u);
  EXPECT_EQ(state.BusyState(), kBusyIdle);  // not the recording's 2 of before the pick
  // Looks at the activities themselves as well as at the number derived from them.
  EXPECT_TRUE(state.Activities.Idle());
}

TEST_F(ScreenshotTest, CommandsRefusedWhileBusy) {
  struct Case {
    const char* name;
    Activity running;
  } cases[] = {{"cut", Activity::Cut},           {"settings", Activity::Settings}, {"editor", Activity::Editor},
               {"exit", Activity::Exit},         {"overlay", Activity::AreaForRecording},
               {"pick", Activity::WindowForScreenshot}};
  for (const auto& c : cases) {
    host.calls.clear();
    // The scope lasts for one round of the loop, so the activities are tested one at a time.
    // Recording is absent from the table because screenshots are allowed during it.
    ActivityScope busy = state.Activities.Enter(c.running);
    shots.MenuItem3Click();
    shots.MenuItem4Click();
    shots.MenuItem5Click();
    // Not even the timer may be touched: a refused command returns before its first call to the
    // host.
    EXPECT_TRUE(host.calls.empty()) << c.name;
    // A full-display screenshot whose timer was already running re-checks at its tick.
    shots.fullscreen_snap_timerTimer();
    EXPECT_TRUE(svc.copied.empty()) << c.name;
  }
}

}  // namespace
}  // namespace krv
