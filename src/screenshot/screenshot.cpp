/*
 * Takes screenshots of a display, an area or a window and saves each under a free file name. The
 * menu handlers only check that the command is allowed and start a timer, an overlay or window
 * picking; the capture follows later in fullscreen_snap_timerTimer or DoSnapshot. Both enter the
 * Screenshot activity, hide the main window, copy, encode and write through SaveScreenImage, then
 * restore the window and report through Finish. An error string runs through these steps: the
 * capture goes ahead only while it is empty, and the first message set is the one shown.
 */
#include "screenshot/screenshot.hpp"

#include <exception>

#include "base/free_name.hpp"
#include "base/settings.hpp"

namespace krv {

std::string SnapshotFilePath(const std::string& folder, const std::string& fileTemplate, const std::string& extension,
                             const LocalDateTime& now) {
  // Trailing separators are stripped first, so a folder stored with or without one gives the same
  // path.
  std::string base = folder;
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return base + "\\" + ExpandFileTemplate(fileTemplate, extension, now, FileNameRoom(base, extension));
}

std::string TemporarySiblingPath(const std::string& path) { return path + ".tmp"; }

Screenshots::Screenshots(AppState& state, ScreenshotHost& host, ScreenshotServices& services)
    : state_(state), host_(host), svc_(services) {}

void Screenshots::MenuItem3Click() {
  if (!state_.Activities.Allows(Command::SnapFullscreen)) return;
  host_.SetFullscreenSnapTimer(false);
  host_.SetFullscreenSnapTimer(true);
}

void Screenshots::MenuItem4Click() {
  if (!state_.Activities.Allows(Command::SnapArea)) return;
  // The overlay runs as an activity of its own until it closes; its "Capture" calls DoSnapshot.
  host_.ShowAreaOverlayForSnapshot();
}

void Screenshots::MenuItem5Click() {
  if (!state_.Activities.Allows(Command::SnapWindow)) return;
  host_.ResetHighlightedWindow();
  // Picking runs as an activity of its own; the pick calls DoSnapshot.
  host_.StartWindowPickingForSnapshot();
}

std::string Screenshots::BuildFilePath(std::string* error) {
  const LoadedSettings& s = state_.Settings;
  svc_.ForceDirectories(s.SnapshotFolder);
  // Stays in force when the read below throws, so the screenshot still gets a name.
  std::string tmpl = kDefaultSnapshotFileTemplate;
  try {
    tmpl = state_.Store->ReadString("Settings\\SnapshotFileTemplate", kDefaultSnapshotFileTemplate);
  } catch (const std::exception&) {
  }
  // Two screenshots within one second, or a template without seconds, keep the first picture.
  const std::string wanted = SnapshotFilePath(s.SnapshotFolder, tmpl, s.SnapshotExtension, svc_.Now());
  const auto free = FreeFileName(wanted, [&](const std::string& p) { return svc_.PathTaken(p); });
  if (!free) {
    *error = "No free file name is left in the screenshots folder.";
    // Still returned, so that Finish can name the path in its log line and balloon.
    return wanted;
  }
  return *free;
}

Screenshots::PanelState Screenshots::HidePanel() {
  // A recording's panel is the recording's: its place before the recording stays stored, and
  // a panel the recording keeps hidden (out of the video) stays hidden afterwards.
  PanelState p;
  // Noted now because the recording may end before RestorePanel, which compares this with the
  // state at that time.
  p.recording = state_.Activities.IsRunning(Activity::Recording);
  p.wasVisible = host_.MainWindowVisible();
  if (!p.recording) host_.SaveFormPositionToRegistry();
  host_.HideMainWindow();
  return p;
}

void Screenshots::RestorePanel(const PanelState& p) {
  // A recording that ended meanwhile has put its panel back already.
  if (p.recording && !state_.Activities.IsRunning(Activity::Recording)) {
    if (p.wasVisible && !host_.MainWindowVisible()) host_.ShowMainWindow();
    return;
  }
  // Outside a recording the window is shown even if it was hidden before; during one its earlier
  // state decides.
  if (!p.recording || p.wasVisible) host_.ShowMainWindow();
}

void Screenshots::DoSnapshot(const TCaptureSelection& selection) {
  // The screenshot's own copy: a recording's capture selection stays as it is.
  const TCaptureSelection sel = selection;
  // Held until the function returns, so the activity also covers restoring the panel and the
  // report.
  ActivityScope snapping = state_.Activities.Enter(Activity::Screenshot);
  const PanelState panel = HidePanel();
  std::string error;
  const std::string path = BuildFilePath(&error);
  host_.HidePickerFrame();
  host_.PumpMessages(50);
  svc_.BringToFront(sel.selection_handle);

  Rect rect;
  if (sel.selection_type == stWindow) {
    // An error from BuildFilePath came first and is not overwritten.
    if (!svc_.WindowRect(sel.selection_handle, &rect) && error.empty()) error = "The window to capture no longer exists.";
  } else if (sel.selection_type == stArea) {
    // Closed before the copy, so that the overlay does not end up in the picture.
    host_.CloseAreaOverlay();
    rect = sel.selection_rectangle;
  } else if (error.empty()) {
    error = "No area or window is selected.";
  }
  // Lets the messages from hiding and closing be handled before the screen is read.
  host_.PumpMessages(100);
  if (error.empty())
    error = SaveScreenImage(rect, path, SnapshotTypeForExtension(state_.Settings.SnapshotExtension),
                            state_.Settings.SnaphotMouse);
  host_.PumpMessages(100);
  RestorePanel(panel);
  Finish(path, error, host_.Translate("Window snapshot saved:"));
}

void Screenshots::fullscreen_snap_timerTimer() {
  // One shot per command: the timer is stopped before the check below can return.
  host_.SetFullscreenSnapTimer(false);
  // Something may have started since the command: ask again.
  if (!state_.Activities.Allows(Command::SnapFullscreen)) return;
  ActivityScope snapping = state_.Activities.Enter(Activity::Screenshot);

  const std::vector<DisplayInfo> displays = svc_.Displays();
  const DisplayInfo* display = DisplayForIndex(displays, state_.SelectedDisplay);
  // An empty rectangle stands in when no display matches; it is not captured, as an error takes
  // the place of the copy below.
  const Rect bounds = display ? display->bounds : Rect{};
  host_.ResetHighlightedWindow();

  std::string error;
  const std::string path = BuildFilePath(&error);
  const PanelState panel = HidePanel();
  host_.PumpMessages(100);
  if (error.empty())
    error = display ? SaveScreenImage(bounds, path, SnapshotTypeForExtension(state_.Settings.SnapshotExtension),
                                      state_.Settings.SnaphotMouse)
                    : "No display was found.";
  host_.PumpMessages(100);
  RestorePanel(panel);
  Finish(path, error, host_.Translate("Fullscreen snapshot saved:"));
}

// Returns an empty string on success, otherwise the reason. Encoding is finished in memory before
// the write, so a failed copy or encoding does not reach the file.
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

void Screenshots::Finish(const std::string& path, const std::string& error, const std::string& savedMessage) {
  if (error.empty()) {
    state_.LastSavedFile = path;
    try {
      // The file is already saved here, so a balloon that throws is only logged and LastSavedFile
      // stays set.
      host_.ShowSnapshotBalloon(kProgramTitle, savedMessage + "\r" + path, false, 10);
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
