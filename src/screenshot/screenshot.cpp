#include "screenshot/screenshot.hpp"

#include <exception>

#include "base/settings.hpp"

namespace krv {
namespace {

// A screenshot taken from the tray while recording or cutting must not leave the program
// looking idle: the stop hotkey and the one-encoder rule depend on BusyState.
uint8_t ResumeStateFor(uint8_t current) {
  return current == kBusyRecording || current == kBusyVideoCut ? current : static_cast<uint8_t>(kBusyIdle);
}

}  // namespace

std::string SnapshotFilePath(const std::string& folder, const std::string& fileTemplate, const std::string& extension,
                             const LocalDateTime& now) {
  std::string base = folder;
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return base + "\\" + ExpandFileTemplate(fileTemplate, extension, now);
}

std::string TemporarySiblingPath(const std::string& path) { return path + ".tmp"; }

Screenshots::Screenshots(AppState& state, ScreenshotHost& host, ScreenshotServices& services)
    : state_(state), host_(host), svc_(services) {}

void Screenshots::MenuItem3Click() {
  host_.SetFullscreenSnapTimer(false);
  host_.SetFullscreenSnapTimer(true);
}

void Screenshots::MenuItem4Click() {
  const uint8_t resume = ResumeStateFor(state_.BusyState);
  resumeState_ = resume;
  state_.BusyState = kBusyAreaForScreenshot;
  host_.ShowAreaOverlayForSnapshot();
  state_.BusyState = resume;
  resumeState_ = kBusyIdle;
}

void Screenshots::MenuItem5Click() {
  resumeState_ = ResumeStateFor(state_.BusyState);
  TCaptureSelection& sel = state_.CaptureSelection;
  sel.capture_mode = cmSnapshot;
  sel.selection_type = stWindow;
  sel.selection_handle = 0;
  host_.ResetHighlightedWindow();
  // Window picking sets BusyState 7 and remembers the state it replaces.
  host_.StartWindowPickingForSnapshot();
}

std::string Screenshots::BuildFilePath() {
  const LoadedSettings& s = state_.Settings;
  svc_.ForceDirectories(s.SnapshotFolder);
  std::string tmpl = kDefaultSnapshotFileTemplate;
  try {
    tmpl = state_.Store->ReadString("Settings\\SnapshotFileTemplate", kDefaultSnapshotFileTemplate);
  } catch (const std::exception&) {
  }
  return SnapshotFilePath(s.SnapshotFolder, tmpl, s.SnapshotExtension, svc_.Now());
}

void Screenshots::DoSnapshot() {
  const uint8_t entry = state_.BusyState;
  const uint8_t resume =
      entry == kBusyAreaForScreenshot || entry == kBusyWindowForScreenshot ? resumeState_ : ResumeStateFor(entry);
  const TCaptureSelection& sel = state_.CaptureSelection;

  host_.SaveFormPositionToRegistry();
  state_.BusyState = kBusyScreenshot;
  const std::string path = BuildFilePath();
  host_.HideMainWindow();
  host_.HidePickerFrame();
  host_.PumpMessages(50);
  svc_.BringToFront(sel.selection_handle);

  Rect rect;
  std::string error;
  if (sel.selection_type == stWindow) {
    if (!svc_.WindowRect(sel.selection_handle, &rect)) error = "The window to capture no longer exists.";
  } else if (sel.selection_type == stArea) {
    host_.CloseAreaOverlay();
    rect = sel.selection_rectangle;
  } else {
    error = "No area or window is selected.";
  }
  host_.PumpMessages(100);
  if (error.empty())
    error = SaveScreenImage(rect, path, SnapshotTypeForExtension(state_.Settings.SnapshotExtension),
                            state_.Settings.SnaphotMouse);
  host_.PumpMessages(100);
  Finish(path, error, "Window snapshot saved:");
  state_.BusyState = resume;
  resumeState_ = kBusyIdle;
}

void Screenshots::fullscreen_snap_timerTimer() {
  host_.SetFullscreenSnapTimer(false);
  const uint8_t resume = ResumeStateFor(state_.BusyState);
  state_.BusyState = kBusyScreenshot;

  const std::vector<DisplayInfo> displays = svc_.Displays();
  const DisplayInfo* display = DisplayForIndex(displays, state_.SelectedDisplay);
  TCaptureSelection& sel = state_.CaptureSelection;
  sel.capture_mode = cmSnapshot;
  sel.selection_type = stFullscreen;
  sel.selection_handle = 0;
  if (display) {
    sel.position_top = display->Top();
    sel.position_left = display->Left();
    sel.width = display->Width();
    sel.height = display->Height();
  }
  host_.ResetHighlightedWindow();

  const std::string path = BuildFilePath();
  host_.SaveFormPositionToRegistry();
  host_.HideMainWindow();
  host_.PumpMessages(100);
  const std::string error =
      display ? SaveScreenImage(display->bounds, path, SnapshotTypeForExtension(state_.Settings.SnapshotExtension),
                                state_.Settings.SnaphotMouse)
              : "No display was found.";
  host_.PumpMessages(100);
  Finish(path, error, "Fullscreen snapshot saved:");
  state_.BusyState = resume;
}

std::string Screenshots::SaveScreenImage(const Rect& rect, const std::string& path, SnapshotFileType type,
                                         bool drawCursor) {
  if (rect.Width() <= 0 || rect.Height() <= 0) return "The area to capture is empty.";
  Image image;
  std::string error;
  if (!svc_.CopyScreen(rect, drawCursor, &image, &error))
    return error.empty() ? "The screen could not be copied." : error;
  const std::string data = EncodeImage(image, type);
  if (data.empty()) return "The picture could not be encoded.";
  if (!svc_.WriteFileReplacing(path, data, &error)) return error.empty() ? "The file could not be written." : error;
  return {};
}

void Screenshots::Finish(const std::string& path, const std::string& error, const std::string& savedText) {
  host_.ShowMainWindow();
  if (error.empty()) {
    state_.LastSavedFile = path;
    try {
      host_.ShowSnapshotBalloon(kProgramTitle, host_.Translate(savedText) + "\r" + path, false, 10);
    } catch (const std::exception& e) {
      svc_.Log(std::string("Err - Snapshot saved error: ") + e.what());
    }
    return;
  }
  // A click on the failure balloon must not open an older file.
  state_.LastSavedFile.clear();
  svc_.Log("Err - Snapshot not saved: " + path + ": " + error);
  try {
    host_.ShowSnapshotBalloon(kProgramTitle,
                              host_.Translate("Screenshot could not be saved:") + "\r" + path + "\r" + error, true, 10);
  } catch (const std::exception& e) {
    svc_.Log(std::string("Err - Snapshot error: ") + e.what());
  }
}

}  // namespace krv
