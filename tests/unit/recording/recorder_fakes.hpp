/*
 * In-memory fakes for testing the recording flow without windows, processes or a disk. They note
 * what the flow asks for in public fields and answer from fields a test can set beforehand.
 * Nothing happens by itself: timers are only noted, and a program's output and end arrive when the
 * test calls Output and End on the runner. FakeServices owns the frame and the runner it hands
 * out, so it must outlive their users.
 */
#pragma once
// Fakes of the main window and the platform services for the recording flow.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recording/recorder.hpp"

namespace krv::test {

struct Balloon {
  std::string title, text;
  NoticeIcon icon;
  int seconds;
};

class FakeHost : public RecordingHost {
 public:
  // The lookup with count keeps operator[] from adding an empty translation for an unknown text.
  std::string Translate(const std::string& english) override { return translations.count(english) ? translations[english] : english; }
  // Multiplies before dividing, so only the final result is cut to a whole number: 5 at 144 dpi
  // gives 720 / 96 = 7.
  int32_t DpiScale(int32_t n) override { return n * dpi / 96; }
  // Returns without waiting, whatever time is asked for. The counter goes up before the callback,
  // so onWait sees 1 during the first wait and can let events arrive at a chosen one.
  void PumpMessages(uint32_t) override {
    ++waits;
    if (onWait) onWait();
  }
  std::string MPlayerAddonFolder() override { return addon; }
  std::string StopHotkeyText() override { return "Shift+F1"; }
  uintptr_t MainWindowHandle() override { return 0x1234; }
  void SetStartRecorderTimer(bool enabled) override { startTimer = enabled; }
  void SaveFormPositionToRegistry() override { calls.push_back("SavePosition"); }
  void LoadFormPositionFromRegistry() override { calls.push_back("LoadPosition"); }
  Rect MainWindowBounds() override { return bounds; }
  // The history keeps every position set through this call, so a move that is later undone can
  // still be checked. Assigning bounds directly in a test leaves no entry.
  void SetMainWindowBounds(const Rect& r) override {
    bounds = r;
    boundsHistory.push_back(r);
  }
  bool MainWindowVisible() override { return visible; }
  void ShowMainWindow() override {
    visible = true;
    calls.push_back("ShowMain");
  }
  void HideMainWindow() override {
    visible = false;
    calls.push_back("HideMain");
  }
  void SetMainWindowBorder(bool sizeable) override { calls.push_back(sizeable ? "Border" : "NoBorder"); }
  void RepaintMainWindow() override {}
  void ShowRecordingPanel(RecordingPanelLayout layout) override {
    recordingPanel = true;
    calls.push_back(layout == RecordingPanelLayout::InPlace ? "PanelInPlace" : "PanelCompact");
  }
  RecordingPanelSize RecordingPanelSizes() override { return panel; }
  void ShowControlPanel() override {
    recordingPanel = false;
    calls.push_back("ControlPanel");
  }
  // Keeps the latest text of each label only; earlier ones are overwritten.
  void SetRecordingLabel(RecordingLabel label, const std::string& text) override { labels[label] = text; }
  void SetFpsLabelAlert(bool alert) override { fpsAlert = alert; }
  void SetPauseButton(bool paused) override { pauseShown = paused; }
  void ShowBalloon(const std::string& title, const std::string& text, NoticeIcon icon, int seconds) override {
    balloons.push_back({title, text, icon, seconds});
  }
  // The text is stored before the callback runs, so the callback can look at it and act as events
  // do while the box is still up. Message boxes leave no entry in calls, unlike error dialogs.
  void ShowMessageBox(const std::string& text) override {
    messageBoxes.push_back(text);
    if (onMessageBox) onMessageBox();
  }
  void ShowErrorDialog(const std::string& title, const std::string& text) override {
    calls.push_back("ErrorDialog");
    errorDialogs.push_back(title + "|" + text);
  }
  void ShowVideoEditorModal() override {
    calls.push_back("Editor");
    if (onEditor) onEditor();
  }
  bool AreaOverlayVisible() override { return overlayVisible; }
  // Only notes the request. The overlay counts as visible when the test sets overlayVisible
  // itself.
  void StartAreaSelection() override { calls.push_back("AreaSelection"); }
  void StartWindowPicking() override { calls.push_back("WindowPicking"); }
  void ResetHighlightedWindow() override { calls.push_back("ResetHighlighted"); }
  void SetDisplayMenu(const DisplayMenuModel& model) override { displayMenu = model; }

  std::function<void()> onWait;    // what the message loop runs during a wait
  std::function<void()> onEditor;  // what runs while the modal editor is open
  std::function<void()> onMessageBox;  // what runs while a message box is up
  int waits = 0;
  std::map<std::string, std::string> translations;
  int dpi = 96;
  std::string addon = "C:\\Program Files\\MPlayer Addon";
  Rect bounds = Rect::FromBounds(400, 300, 438, 95);
  std::vector<Rect> boundsHistory;
  bool visible = true;
  bool recordingPanel = false;
  bool overlayVisible = false;
  RecordingPanelSize panel{300, 40, 90};
  std::map<RecordingLabel, std::string> labels;
  bool fpsAlert = false;
  bool pauseShown = false;
  bool startTimer = false;
  std::vector<Balloon> balloons;
  // calls holds the noted actions in one sequence, so a test can check their order across windows,
  // panels and dialogs. Labels, balloons and message boxes are not in it.
  std::vector<std::string> messageBoxes, errorDialogs, calls;
  DisplayMenuModel displayMenu;
};

// Holds the frame's current state without a history; a test that cares about a passing state has
// to look while it lasts.
class FakeFrame : public RecordingFrameView {
 public:
  void SetBounds(const Rect& r) override { bounds = r; }
  Rect Bounds() override { return bounds; }
  void SetBanner(bool visible, const std::string& text) override {
    bannerVisible = visible;
    banner = text;
  }
  void SetOutlineVisible(bool v) override { outline = v; }
  void ShowCountdownLabel(const std::string& text) override {
    countdownVisible = true;
    countdown = text;
  }
  // Clears only the flag; the last countdown text stays readable afterwards.
  void HideCountdownLabel() override { countdownVisible = false; }
  void SetVeil(bool on) override { veil = on; }
  void SetBlend(bool on, uint8_t a) override {
    blend = on;
    alpha = a;
  }
  void ShowNoActivate() override { visible = true; }
  void Hide() override { visible = false; }
  bool Visible() override { return visible; }

  Rect bounds;
  bool bannerVisible = false, outline = false, countdownVisible = false, veil = false, blend = false, visible = false;
  std::string banner, countdown;
  uint8_t alpha = 255;
};

// A run lasts from a successful Run until the test calls End. The fields for failures and for an
// exit not yet handled let a test stop at the moments in between.
class FakeRunner : public ProcessRunner {
 public:
  // A refused call leaves the options and handlers of the current run untouched. Only refusals
  // because of a running program are counted in refusedRuns, and their message wins if failRun is
  // set as well.
  bool Run(const Options& o, ReadHandler r, TerminateHandler t, std::string* error) override {
    if (failRun || running) {
      // Like the real runner: one program at a time.
      if (error) *error = running ? "A process is already running." : "cannot start";
      if (running) ++refusedRuns;
      return false;
    }
    options = o;
    onRead = std::move(r);
    onTerminate = std::move(t);
    running = true;
    ++runs;
    return true;
  }
  // The text of successive runs piles up in written, as Run doesn't clear it.
  bool Write(const std::string& text) override {
    if (!running || failWrite) return false;
    written += text;
    return true;
  }
  // Only counts the request: the program stays running until End delivers its exit code.
  void Terminate() override { ++terminates; }
  bool Running() const override { return running; }
  // True only between the exit and the handling of its end event, while Running still says true as
  // well.
  bool HasExited() const override { return running && exited; }

  // Needs an earlier successful Run, because calling an empty std::function throws.
  void Output(const std::string& line) { onRead(line, true); }
  void End(uint32_t code) {
    // Cleared before the handler is called, so that the handler may start the next program;
    // otherwise its Run would be refused as busy.
    running = false;
    exited = false;
    // Called through a copy: a Run inside the handler assigns onTerminate anew and would destroy
    // the function while it is executing.
    auto t = onTerminate;
    t(code);
  }

  Options options;
  ReadHandler onRead;
  TerminateHandler onTerminate;
  bool running = false, failRun = false;
  bool failWrite = false;  // the encoder has exited, its end event not yet handled
  bool exited = false;     // the process is gone, its end event still queued
  int runs = 0, terminates = 0, refusedRuns = 0;
  std::string written;
};

class FakeServices : public RecordingServices {
 public:
  void Log(const std::string& line) override { log.push_back(line); }
  uint32_t ProcessId() override { return pid; }
  uint32_t ProcessStartStamp() override { return stamp; }
  bool RenameFile(const std::string& from, const std::string& to) override {
    // Fails when the source is missing or the target exists, so a rename never overwrites a file.
    // The text, if there is one, moves along with the name.
    if (!files.count(from) || files.count(to)) return false;
    files.erase(from);
    files.insert(to);
    if (auto it = texts.find(from); it != texts.end()) {
      texts[to] = it->second;
      texts.erase(from);
    }
    return true;
  }
  bool RemoveFile(const std::string& path) override {
    texts.erase(path);
    return files.erase(path) != 0;
  }
  bool WriteTextFile(const std::string& path, const std::string& text) override {
    files.insert(path);
    texts[path] = text;
    return true;
  }
  // Looks at texts alone. A path a test puts only into files exists but can't be read.
  std::optional<std::string> ReadTextFile(const std::string& path) override {
    auto it = texts.find(path);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> ReadFileRange(const std::string& path, uint64_t offset, size_t size) override {
    auto it = texts.find(path);
    if (it == texts.end()) return std::nullopt;
    // Past the end the result is an empty string, while nullopt means the file can't be read. With
    // 10 bytes, offset 8 and size 4 give the last 2 bytes. The check comes first because substr
    // throws for an offset beyond the size.
    return offset >= it->second.size() ? std::string() : it->second.substr(offset, size);
  }
  std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix) override {
    std::vector<std::string> out;
    // The backslash after the folder keeps C:\V from matching C:\Videos. The length is checked
    // before the subtraction, which would wrap around for a name shorter than the suffix. Results
    // come in the sorted order of the set.
    for (const auto& f : files)
      if (f.rfind(folder + "\\", 0) == 0 && f.size() >= suffix.size() &&
          f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(f);
    return out;
  }
  LocalDateTime Now() override { return now; }
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool ForceDirectories(const std::string& path) override {
    folders.insert(path);
    return true;
  }
  bool AudioDeviceExists(const std::string& id) override { return audioDevices.count(id) != 0; }
  std::vector<DisplayInfo> Displays() override { return displays; }
  // Starting a timer again replaces its interval. Its handler never fires from here.
  void StartTimer(RecordingTimer t, uint32_t ms) override { timers[t] = ms; }
  void StopTimer(RecordingTimer t) override { timers.erase(t); }
  RecordingFrameView& Frame() override { return frame; }
  void SendDoubleClick(uintptr_t window) override { doubleClicks.push_back(window); }
  // Hands out the same runner each time, with its counters and written text kept from before. It
  // remains a member here, so the caller must not delete it.
  ProcessRunner* CreateRunner() override {
    if (!runnerCreatable) return nullptr;
    created = true;
    return &runner;
  }
  ProcessRunner* Runner() override { return created ? &runner : nullptr; }
  void StartSilenceKeeper() override { ++silenceStarts; silenceStopRequested = false; }
  void RequestSilenceStop() override { silenceStopRequested = true; }
  // One hook at a time: a second install fails until the first is removed. Zero in hookSound means
  // no hook, so only a non-zero number registers as installed.
  bool InstallClickHook(int n) override {
    if (hookSound) return false;
    hookSound = n;
    return true;
  }
  void RemoveClickHook() override { hookSound = 0; }

  bool TimerOn(RecordingTimer t) const { return timers.count(t) != 0; }
  // Compares whole lines; a part of a line doesn't count.
  bool LogHas(const std::string& line) const {
    for (const auto& l : log)
      if (l == line) return true;
    return false;
  }

  std::vector<std::string> log;
  uint32_t pid = 4242;
  uint32_t stamp = 0x12345678;
  LocalDateTime now{2025, 3, 7, 9, 5, 2};
  // Lies in the folder that FakeHost::addon names, so the two defaults have to change together.
  std::set<std::string> files{"C:\\Program Files\\MPlayer Addon\\ffmpeg.exe"};
  std::set<std::string> folders, audioDevices;
  std::map<std::string, std::string> texts;  // contents of text files written
  std::vector<DisplayInfo> displays{{Rect::FromBounds(0, 0, 1920, 1080)}};
  std::map<RecordingTimer, uint32_t> timers;
  FakeFrame frame;
  std::vector<uintptr_t> doubleClicks;
  FakeRunner runner;
  bool created = false, runnerCreatable = true;
  int silenceStarts = 0;
  // True from the start, as no silence keeper is wanted yet; a start clears it and a stop request
  // sets it again.
  bool silenceStopRequested = true;
  int hookSound = 0;
};

}  // namespace krv::test
