#pragma once
// The screenshot commands: full display (deferred by fullscreen_snap_timer), selected area and
// selected window (DoSnapshot), and the grab-and-save operation SaveScreenImage.
#include <cstdint>
#include <string>

#include "base/app_state.hpp"
#include "screenshot/screenshot_host.hpp"

namespace krv {

inline constexpr const char* kDefaultSnapshotFileTemplate = "Screenshot_%Y%M%D_%h%m%s";

// SnapshotFolder + "\" + the expanded template; a trailing separator of the folder is not doubled.
std::string SnapshotFilePath(const std::string& folder, const std::string& fileTemplate, const std::string& extension,
                             const LocalDateTime& now);

// The temporary name a file is written under before it is renamed to `path`.
std::string TemporarySiblingPath(const std::string& path);

class Screenshots {
 public:
  Screenshots(AppState& state, ScreenshotHost& host, ScreenshotServices& services);

  // "Fullscreen": (re)starts the 200 ms one-shot timer.
  void MenuItem3Click();
  // "Selected Area": the overlay in screenshot mode, BusyState 5 while it runs.
  void MenuItem4Click();
  // "Selected Window": window picking in screenshot mode, BusyState 7.
  void MenuItem5Click();

  // The area or window screenshot that `selection` describes (the overlay's or the pick's);
  // BusyState 3 meanwhile.
  void DoSnapshot(const TCaptureSelection& selection);
  void fullscreen_snap_timerTimer();

  // Copies `rect` of the screen and saves it; empty on success, else the reason.
  std::string SaveScreenImage(const Rect& rect, const std::string& path, SnapshotFileType type, bool drawCursor);

 private:
  // A free name from the template (a name taken already gets _1, _2 ...); "" with `error` set
  // when none is left.
  std::string BuildFilePath(std::string* error);
  // LastSavedFile and the balloon.
  // savedMessage is already translated.
  void Finish(const std::string& path, const std::string& error, const std::string& savedMessage);
  struct PanelState {
    bool recording = false;
    bool wasVisible = true;
  };
  PanelState HidePanel();
  void RestorePanel(const PanelState& panel);

  AppState& state_;
  ScreenshotHost& host_;
  ScreenshotServices& svc_;
};

}  // namespace krv
