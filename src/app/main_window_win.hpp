#pragma once
// TKRV_SREC_Main: the always-on-top control panel, its menus and its tray icon.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "base/app_state.hpp"
#include "editor/editor_host.hpp"
#include "recording/recording_host.hpp"
#include "screenshot/screenshot_host.hpp"
#include "selection/selection_host.hpp"
#include "ui/messages.hpp"
#include "ui/settings_host.hpp"
#include "ui/translation.hpp"
#include "widgets/form_win.hpp"
#include "widgets/skin_win.hpp"
#include "platform/handles_win.hpp"
#include "ui/hotkeys.hpp"
#include "widgets/hotkey_manager_win.hpp"
#include "widgets/tray_icon_win.hpp"

namespace krv {

inline constexpr const wchar_t* kMainWindowClass = L"TKRV_SREC_Main";
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;

class RecorderWin;
class Screenshots;
class SelectionWin;
class WinScreenshotServices;
class VideoEditor;

class TKRV_SREC_Main : public Form, public RecordingHost, public ScreenshotHost, public SelectionHost, public SettingsHost,
                       public EditorHost {
 public:
  TKRV_SREC_Main();
  ~TKRV_SREC_Main() override;

  // FormCreate; `silent` keeps the window in the tray at start.
  bool Create(bool silent);
  AppState& State() { return state_; }

  void SaveFormPositionToRegistry();
  void LoadFormPositionFromRegistry();
  bool LoadLanguage(Form& form, const std::string& section, const std::string& name) override;
  std::string Translate(const std::string& english) override;
  void TranslateStrings();
  bool show_message(int tip);
  void UpdateHotkeys();
  void HotKeyManager1HotKeyPressed(uint32_t hotKey, uint16_t index);
  void LoadSettings();

  // Menu handlers.
  void rec_buttonClick();
  void Fullscreen1Click();
  void SelectedArea1Click();
  void SelectedWindow1Click();
  void VideoPreview1Click();
  void Advancedsettings1Click();
  void OpenRecordingsFolder1Click();
  void OpenScreenshotsFolder1Click();
  void About2Click();
  void ShowSettings1Click();
  void Exit1Click();
  void stop_buttonClick();
  void pause_buttonClick();
  void MenuItem3Click();
  void MenuItem4Click();
  void MenuItem5Click();

  // Tray icon.
  void ShowBalloon(const std::string& text, BalloonIcon icon, int seconds);
  // A settings save failed: logged, and told once per run.
  void SettingsSaveFailed(const std::string& reason);
  void ShowSaveFailedBalloon();
  // Says which stored folders were refused and that the defaults stand in (once the tray is there).
  void ShowRefusedFoldersBalloon();
  // "Open ... Folder": the folder in the explorer when it is one; a balloon otherwise.
  void OpenFolder(const std::string& stored, const std::string& defaultFolder);
  // The documents folder's "Korvane Screen Recorder\" (or the program's folder).
  std::string ProductDocumentsFolder() const;
  // Clears LastSavedFile unless the balloon about to show names it.
  void ForgetFileNotIn(const std::string& balloonText);
  void ShowFromTray();
  void HideToTray();

  CutDialogState& CutState() override { return cutState_; }
  RecorderWin* Recorder() { return recorder_.get(); }
  SelectionWin* Selection() { return selection_.get(); }
  // Takes the area or window screenshot `selection` describes.
  void DoSnapshot(const TCaptureSelection& selection) override;

 protected:
  void OnCreate() override;
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void CreateControls();
  void BuildMenus();
  void LayoutControls();
  void ApplySkin();
  void ApplyDpi();
  void WriteStartupBanner();
  void FormShow();
  bool FormClose();  // true when the window may close
  void OnCommand(UINT id);
  static std::optional<Command> CommandOfMenuItem(UINT id);
  void EnableMenuItems(HMENU menu);
  bool WaitsForModalActivities() const;
  void ResumePendingExit();
  void EndSession();
  void OnTrayEvent(TrayEvent e);
  void FormMinimize();
  bool FormCanResize(int width, int height) const;
  void SnapToEdges(RECT* r) const;
  void CoolTrayIcon1Click();
  void CoolTrayIcon1BalloonHintClick();
  void CoolTrayIcon1BalloonHintHide();
  void WMRestoreRequest(const std::wstring& command, LRESULT* result);

  // RecordingHost
  int32_t DpiScale(int32_t n) override;
  void PumpMessages(uint32_t ms) override;
  std::string MPlayerAddonFolder() override;
  std::string StopHotkeyText() override;
  uintptr_t MainWindowHandle() override { return reinterpret_cast<uintptr_t>(hwnd_); }
  void SetStartRecorderTimer(bool enabled) override;
  Rect MainWindowBounds() override;
  void SetMainWindowBounds(const Rect& bounds) override;
  bool MainWindowVisible() override;
  void ShowMainWindow() override { ShowFromTray(); }
  void HideMainWindow() override { HideToTray(); }
  void SetMainWindowBorder(bool sizeable) override;
  void RepaintMainWindow() override;
  void ShowRecordingPanel(RecordingPanelLayout layout) override;
  RecordingPanelSize RecordingPanelSizes() override;
  void ShowControlPanel() override;
  void SetRecordingLabel(RecordingLabel label, const std::string& text) override;
  void SetFpsLabelAlert(bool alert) override;
  void SetPauseButton(bool paused) override;
  void ShowBalloon(const std::string& title, const std::string& text, NoticeIcon icon, int seconds) override;
  void ShowMessageBox(const std::string& text) override;
  void ShowErrorDialog(const std::string& title, const std::string& text) override;
  void ShowVideoEditorModal() override;
  bool AreaOverlayVisible() override;
  void StartAreaSelection() override;
  void StartWindowPicking() override;
  void ResetHighlightedWindow() override;

  // SelectionHost
  void RecordSelection(const TCaptureSelection& selection) override;
  void SetSelectWindowTimer(bool enabled) override;
  bool SelectWindowTimerEnabled() override;
  void SetDisplayMenu(const DisplayMenuModel& model) override;
  void UpdateDisplayMenu();

  // ScreenshotHost
  void ShowSnapshotBalloon(const std::string& title, const std::string& text, bool error, int seconds) override;
  void SetFullscreenSnapTimer(bool enabled) override;
  void ShowAreaOverlayForSnapshot() override;
  void StartWindowPickingForSnapshot() override;
  void CloseAreaOverlay() override;
  void HidePickerFrame() override;

  // SettingsHost
  void LanguageChanged() override;
  void SkinChanged() override { ApplySkin(); }
  std::string ExpandFileTemplateNow(const std::string& tmpl, const std::string& extension) override;
  void PlayClickSound(int n) override;

  // EditorHost
  void SetVideoCutTimer(bool enabled) override { VideoCutTimmer->SetEnabled(enabled); }
  ProcessRunner* CutProcessRunner() override;

  AppState state_;
  std::unique_ptr<RecorderWin> recorder_;
  std::unique_ptr<WinScreenshotServices> snapServices_;
  std::unique_ptr<Screenshots> screenshots_;
  std::unique_ptr<SelectionWin> selection_;
  std::unique_ptr<VideoEditor> editor_;
  bool displayMenuShown_ = true;
  struct SavedMenuItem {
    MENUITEMINFOW info{};
    std::wstring text;
  };
  SavedMenuItem hiddenDisplayItems_[2];
  std::unique_ptr<Translator> translator_;
  CutDialogState cutState_;
  const SkinPalette* skin_ = nullptr;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<HotKeyManager> HotKeyManager1;
  HotkeySet hotkeys_;
  HICON icon_ = nullptr;
  UniqueIcon pausedIcon_;  // the tray's icon while a recording is paused
  bool shownOnce_ = false;
  ActivityScope exiting_;     // from the exit's start to the end of the program
  bool exitPending_ = false;  // an exit waits for modal windows to close
  bool silent_ = false;
  bool trayAdded_ = false;
  bool saveFailed_ = false;  // the user was told (or is told once the tray icon exists)
  std::string lastSaveFailure_;

  // Components.
  HWND rec_button = nullptr, screen_button = nullptr, settings_button = nullptr, stop_button = nullptr,
       pause_button = nullptr;
  HWND FlatPanel1 = nullptr, Label3D1 = nullptr, Label3D2 = nullptr, Label3D3 = nullptr;
  HMENU record_PopupMenu = nullptr, Snap_PopupMenu = nullptr, settings_PopupMenu = nullptr, DisplayMenu = nullptr;
  HMENU PopupMenu1 = nullptr, TrayRecordMenu = nullptr, TraySnapMenu = nullptr;
  HFONT buttonFont_ = nullptr, recFont_ = nullptr, labelFont_ = nullptr;
  FormTimer* StartRecorderTimer = nullptr;
  FormTimer* Timer_selectwindow = nullptr;
  FormTimer* VideoCutTimmer = nullptr;
  FormTimer* fullscreen_snap_timer = nullptr;
};

// Hidden owner of the main window, so the panel has no taskbar button.
HWND CreateApplicationWindow();

}  // namespace krv
