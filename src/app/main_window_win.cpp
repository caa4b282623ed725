/*
 * Runs the main window: the three-button panel, its menus, the tray icon and the hotkeys, and the
 * host calls that the recorder, screenshot, selection and editor objects make back into it. Create
 * must run first, since it builds those objects and the handlers rely on them. Menus, hotkeys,
 * buttons and tray events end in small click methods that pass the work on, while
 * state_.Activities records what is running and which commands are allowed. Closing hides the
 * window unless an exit was requested; an exit waits for modal activities, stops the recorder and
 * then destroys the window.
 */
#include "app/main_window_win.hpp"

#include <commctrl.h>
#include <windowsx.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/about_win.hpp"
#include "app/command_ids.hpp"
#include "base/diagnostics_win.hpp"
#include "base/log.hpp"
#include "base/settings_location_win.hpp"
#include "platform/files_win.hpp"
#include "app/res/resource_ids.h"
#include "base/services.hpp"
#include "editor/video_editor_win.hpp"
#include "platform/text_win.hpp"
#include "recording/click_sound_win.hpp"
#include "recording/encoder_command.hpp"
#include "recording/recorder_win.hpp"
#include "screenshot/screenshot.hpp"
#include "screenshot/screenshot_win.hpp"
#include "selection/display_menu_win.hpp"
#include "selection/selection_win.hpp"
#include "ui/messages_win.hpp"
#include "ui/settings_form_win.hpp"
#include "ui/shortcut.hpp"
#include "ui/shortcut_win.hpp"
#include "widgets/controls_win.hpp"

namespace krv {
namespace {

std::string DefaultTrayHint() { return std::string(kProgramTitle) + " - version " + kProgramVersion; }

// Goes through UTF-16, because on Windows a path built from a narrow string would be read in the
// ANSI code page.
std::filesystem::path WidePath(const std::string& utf8) { return std::filesystem::path(Widen(utf8)); }

// Binary mode keeps line ends and a 0x1A byte as they are. A file that cannot be opened gives
// nullopt, while an empty one gives an empty string: inserting an empty buffer sets the fail bit
// of ss, but str() still works.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(WidePath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The height is negated so that CreateFontW takes it as the character height and not the cell
// height. The caller owns the font and has to delete it.
HFONT MakeFont(int pixelHeight, int weight, const wchar_t* face = L"Calibri") {
  return CreateFontW(-pixelHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

// In units of 96 pixels per inch; SnapToEdges scales it before use.
constexpr UINT kSnapDistance = 10;

}  // namespace

// Makes a popup of size zero that is not shown and serves as the owner of the main window. An
// owned window gets no taskbar button, so the panel is reached through the tray. Create keeps the
// handle in a static variable, so the window is made once per process.
HWND CreateApplicationWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvApplication";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, Widen(kProgramTitle).c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

TKRV_SREC_Main::TKRV_SREC_Main() = default;

TKRV_SREC_Main::~TKRV_SREC_Main() {
  // Activities that leave while the members go must not call back into a window being destroyed.
  state_.Activities.SetOnLeave(nullptr);
  // Members are otherwise destroyed after this body has run, so the tray icon is released by hand
  // to have it gone before the menus.
  tray_.reset();
  // TrayRecordMenu and TraySnapMenu are not listed because DestroyMenu also destroys the submenus
  // attached to a menu, and both hang under PopupMenu1.
  for (HMENU m : {record_PopupMenu, Snap_PopupMenu, settings_PopupMenu, PopupMenu1})
    if (m) DestroyMenu(m);
  for (HFONT f : {buttonFont_, recFont_, labelFont_})
    if (f) DeleteObject(f);
}

// The order is fixed by what each step needs: the settings place, the store and the log path, then
// the window, its controls and menus, then the objects that call back into them, and last skin,
// hotkeys, settings and language. False means that the window itself could not be created; later
// failures are logged or shown and the start goes on.
bool TKRV_SREC_Main::Create(bool silent) {
  silent_ = silent;
  state_.ExeFolder = ExeFolder();
  WinSettingsFolderAccess folders;
  SettingsPlace place = ChooseSettingsPlace(state_.ExeFolder, UserSettingsFolder(AppDataFolder()), folders);
  const std::string logFolder =
      ChooseLogFolder(place, state_.ExeFolder, UserSettingsFolder(LocalAppDataFolder()), folders);
  state_.Store = std::make_unique<SettingsStore>(WidePath(place.folder + kSettingsFileName));
  // A save can fail while the start is still under way. SettingsSaveFailed then just remembers it,
  // and the balloon follows below once the tray icon has been added.
  state_.Store->SetOnSaveFailed([this](const std::string& reason) { SettingsSaveFailed(reason); });
  state_.Store->SetFileWriter([](const std::filesystem::path& file, const std::string& bytes, std::string* why) {
    return WriteFileDurably(Narrow(file.wstring()), bytes, why);
  });
  if (place.copied) {
    // An administrator's file: folders in that profile cannot be written by this user.
    const UserProfiles profiles = CurrentUserProfiles();
    // The returned lines are collected with the others in place.logLines, because the log gets its
    // path and its on or off setting further down.
    for (std::string& line : ResetForeignFolders(
             *state_.Store, [&profiles](const std::string& p) { return InAnotherUsersProfile(p, profiles); },
             ProductDocumentsFolder()))
      place.logLines.push_back(std::move(line));
  }
  state_.Reg = MakeSystemRegistry();
  translator_ = std::make_unique<Translator>(state_.ExeFolder, ReadFileBytes, FromAnsi);
  TheLog().SetPath(WidePath(logFolder + kLogFileName));

  // With LR_SHARED the system keeps ownership of the icon, so it must not be destroyed here,
  // neither on exit nor when the paused icon replaces it in the tray.
  icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_KORVANE), IMAGE_ICON, 0, 0,
                                        LR_DEFAULTSIZE | LR_SHARED));
  HCURSOR moveAll = LoadCursorW(GetModuleHandleW(nullptr), IDC_VT_MOVEALL_NAME);
  static HWND application = CreateApplicationWindow();
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
  // The class brush is hollow because WM_ERASEBKGND fills the background with the skin's colour
  // itself.
  if (!CreateForm(kMainWindowClass, Widen(kProgramTitle), style, WS_EX_TOPMOST | WS_EX_LAYERED, CW_USEDEFAULT,
                  CW_USEDEFAULT, ScaleToDpi(438), ScaleToDpi(95), application, icon_, moveAll,
                  static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))))
    return false;
  // A layered window does not appear until its attributes are set. An alpha of 225 out of 255
  // leaves the panel about 88 percent opaque.
  SetLayeredWindowAttributes(hwnd_, 0, 225, LWA_ALPHA);

  // FormCreate.
  tray_ = std::make_unique<TrayIcon>(hwnd_, kTrayCallbackMessage, icon_);
  HotKeyManager1 = std::make_unique<HotKeyManager>(hwnd_);
  tray_->SetHint(DefaultTrayHint());
  // If the switch cannot be read, the log stays off and the start goes on.
  try {
    TheLog().SetEnabled(state_.Store->ReadBoolean("Settings\\FileLog", false));
  } catch (...) {
    TheLog().SetEnabled(false);
  }
  // The controls come before the menus, because BuildMenus ends by attaching the drop-down menus
  // to the buttons.
  CreateControls();
  BuildMenus();
  // Each of these objects is given this window as its host and may use its controls, menus and
  // timers, which therefore exist by now.
  recorder_ = std::make_unique<RecorderWin>(state_, *this);
  snapServices_ = std::make_unique<WinScreenshotServices>();
  screenshots_ = std::make_unique<Screenshots>(state_, *this, *snapServices_);
  selection_ = std::make_unique<SelectionWin>(state_, *this);
  editor_ = std::make_unique<VideoEditor>(state_, *this);
  // An exit asked for while modal windows were open goes on once the last of them has closed.
  state_.Activities.SetOnLeave([this] { ResumePendingExit(); });
  {
    // WM_WINDOWPOSCHANGING asks FormCanResize before a change of size, and that judges by the busy
    // state. Entering Resizing first announces that the program itself is changing the size. The
    // scope ends before the hotkeys and settings are loaded.
    ActivityScope resizing = state_.Activities.Enter(Activity::Resizing);
    SetWindowPos(hwnd_, nullptr, 0, 0, ScaleToDpi(438), ScaleToDpi(95), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyDpi();
  }
  // A start from a lower integrity level (the usual case after an elevated install) must still
  // reach the running instance.
  ChangeWindowMessageFilterEx(hwnd_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  ApplySkin();
  WriteStartupBanner();
  for (const std::string& line : place.logLines) WriteLog(line);
  if (!state_.Store->LoadProblem().empty()) WriteLog("Err - " + state_.Store->LoadProblem());
  recorder_->ResetLeftOverConfiguration();
  UpdateHotkeys();
  // trayAdded_ is still false, so a refused folder is just logged here and its balloon waits for
  // the call after the icon has been added.
  LoadSettings();
  // The display chosen in an earlier run.
  state_.SelectedDisplay = state_.Settings.DefaultDisplay;
  UpdateDisplayMenu();
  try {
    state_.CurrentLanguage = state_.Store->ReadString("Settings\\Language", "English");
  } catch (...) {
  }
  LoadLanguage(*this, "MainWindow", state_.CurrentLanguage);
  TranslateStrings();

  // CoolTrayIcon1Startup: "/SILENT" keeps the panel in the tray.
  if (!silent_) {
    FormShow();
    // Paints the panel at once; the message loop that would otherwise deliver the WM_PAINT starts
    // only after the remaining steps.
    UpdateWindow(hwnd_);
  }
  // The common controls, the tray icon and the hidden windows come right after the panel: the
  // user sees it while they are made (under Wine they cost a good part of the start), and
  // nothing can use them before the message loop runs. The panel itself needs none of them.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  tray_->Add();
  trayAdded_ = true;
  // At most one of these two balloons is shown, and the load problem goes first: default settings
  // in use matter more to the user than a save that failed during the start.
  if (!state_.Store->LoadProblem().empty())
    ShowBalloon(Translate("Your settings could not be read; default settings are in use.") + "\n" +
                    state_.Store->LoadProblem(),
                BalloonIcon::Error, 10);
  else if (saveFailed_)
    ShowSaveFailedBalloon();
  ShowRefusedFoldersBalloon();
  // Both are attempted before either result is looked at, so one failure does not prevent the
  // other, and the user gets a single balloon for both. The program stays usable for whatever was
  // created.
  const bool selectionMade = selection_->Create();
  const bool frameMade = recorder_->CreateFrame();
  if (!selectionMade) WriteLog("Err - Selection windows could not be created");
  if (!frameMade) WriteLog("Err - The recording frame could not be created; recording is not available.");
  if (!selectionMade || !frameMade)
    ShowBalloon(Translate("Some windows of the program could not be created. Restart the program; if this "
                          "happens again, restart Windows."),
                BalloonIcon::Error, 10);
  // Parts a recording left when the program ended during a pause become its file now.
  recorder_->Core().JoinLeftOverParts();
  return true;
}

// Left empty because the controls are made from Create, after the tray icon and the hotkey manager
// exist.
void TKRV_SREC_Main::OnCreate() {}

// The controls start at a placeholder size of 10 by 10; LayoutControls gives them their real
// places when ApplyDpi runs. The names given to AddControl are the ones LoadLanguage passes on
// with the captions, so renaming one detaches it from the language files.
void TKRV_SREC_Main::CreateControls() {
  rec_button = AddControl("rec_button", GlassButton::Create(hwnd_, "Record", 0, 0, 10, 10));
  screen_button = AddControl("screen_button", GlassButton::Create(hwnd_, "Screenshot", 0, 0, 10, 10));
  settings_button = AddControl("settings_button", GlassButton::Create(hwnd_, "Settings", 0, 0, 10, 10));
  stop_button = AddControl("stop_button", GlassButton::Create(hwnd_, "Stop", 0, 0, 10, 10));
  ShowWindow(stop_button, SW_HIDE);
  pause_button = AddControl("pause_button", GlassButton::Create(hwnd_, "Pause", 0, 0, 10, 10));
  ShowWindow(pause_button, SW_HIDE);
  FlatPanel1 = AddControl("FlatPanel1", FlatPanel::Create(hwnd_, 0, 0, 10, 10));
  // The labels are children of FlatPanel1: they appear and vanish with it, and their positions are
  // relative to it.
  Label3D1 = AddControl("Label3D1", Label3D::Create(FlatPanel1, "REC:  00:00:00", 0, 0, 10, 10, LabelAlign::Left));
  Label3D2 = AddControl("Label3D2", Label3D::Create(FlatPanel1, "Size: 0.00 MB", 0, 0, 10, 10, LabelAlign::Center));
  Label3D3 = AddControl("Label3D3", Label3D::Create(FlatPanel1, "FPS: 30", 0, 0, 10, 10, LabelAlign::Right));
  // The three buttons share a handler because their real work is in the drop-down menus; the click
  // itself merely ends a running window pick.
  for (HWND b : {rec_button, screen_button, settings_button})
    GlassButton::SetOnClick(b, [this] { rec_buttonClick(); });
  GlassButton::SetOnClick(stop_button, [this] { stop_buttonClick(); });
  GlassButton::SetOnClick(pause_button, [this] { pause_buttonClick(); });

  // The callbacks capture this and read the members when they fire. That allows the timers to be
  // made here, although recorder_, selection_, editor_ and screenshots_ are created after this
  // method has returned.
  StartRecorderTimer = &AddTimer("StartRecorderTimer", 50, [this] { recorder_->StartRecorderTimerTimer(); });
  Timer_selectwindow = &AddTimer("Timer_selectwindow", 60, [this] { selection_->Timer_selectwindowTimer(); });
  VideoCutTimmer = &AddTimer("VideoCutTimmer", 100, [this] { editor_->VideoCutTimmerTimer(); });
  fullscreen_snap_timer = &AddTimer("fullscreen_snap_timer", 200, [this] { screenshots_->fullscreen_snap_timerTimer(); });
}

// The button menus and the tray menu share command identifiers, so OnCommand need not know where a
// command came from. The component names differ, so each item can have its own translation even
// where two captions are the same in English.
void TKRV_SREC_Main::BuildMenus() {
  // AppendMenuW does not report where the item went, so its position is the item count less one:
  // the first item of an empty menu is registered at 0.
  auto item = [this](HMENU menu, const char* name, UINT id, const char* caption, UINT flags = MF_STRING) {
    AppendMenuW(menu, flags, id, Widen(caption).c_str());
    AddMenuItem(name, menu, static_cast<UINT>(GetMenuItemCount(menu) - 1));
  };
  auto separator = [this](HMENU menu, const char* name) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AddMenuItem(name, menu, static_cast<UINT>(GetMenuItemCount(menu) - 1));
  };
  auto submenu = [this](HMENU menu, const char* name, HMENU sub, const char* caption) {
    AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), Widen(caption).c_str());
    AddMenuItem(name, menu, static_cast<UINT>(GetMenuItemCount(menu) - 1));
  };
  using namespace cmd;

  record_PopupMenu = CreatePopupMenu();
  // A heading, not a command. CommandOfMenuItem does not know its identifier, so EnableMenuItems
  // leaves it gray; the same holds for the heading of the snapshot menu.
  item(record_PopupMenu, "ScreenRecording1", ID_RECORD_TITLE, "Screen Recording", MF_STRING | MF_GRAYED);
  separator(record_PopupMenu, "N1");
  item(record_PopupMenu, "Fullscreen1", ID_RECORD_FULLSCREEN, "Fullscreen");
  item(record_PopupMenu, "SelectedArea1", ID_RECORD_AREA, "Selected Area");
  item(record_PopupMenu, "SelectedWindow1", ID_RECORD_WINDOW, "Selected Window ");

  Snap_PopupMenu = CreatePopupMenu();
  item(Snap_PopupMenu, "ScreenSnapshot1", ID_SNAP_TITLE, "Screen Snapshot", MF_STRING | MF_GRAYED);
  separator(Snap_PopupMenu, "N2");
  // Named as language files know them.
  item(Snap_PopupMenu, "MenuItem3", ID_SNAP_FULLSCREEN, "Fullscreen");
  item(Snap_PopupMenu, "MenuItem4", ID_SNAP_AREA, "Selected Area");
  item(Snap_PopupMenu, "MenuItem5", ID_SNAP_WINDOW, "Selected Window");

  settings_PopupMenu = CreatePopupMenu();
  DisplayMenu = CreatePopupMenu();
  // This submenu and the separator after it have to stay the first two items, because
  // SetDisplayMenu removes them from position 0 and puts them back there.
  submenu(settings_PopupMenu, "SelectDefaultDisplay1", DisplayMenu, "Select Default Display");
  separator(settings_PopupMenu, "N3");
  item(settings_PopupMenu, "VideoPreview1", ID_VIDEO_EDITOR, "Video Editor");
  separator(settings_PopupMenu, "N4");
  item(settings_PopupMenu, "Advancedsettings1", ID_ADVANCED_SETTINGS, "Advanced settings...");
  separator(settings_PopupMenu, "N5");
  item(settings_PopupMenu, "OpenRecordingsFolder1", ID_OPEN_RECORDINGS, "Open Recordings Folder");
  item(settings_PopupMenu, "OpenScreenshotsFolder1", ID_OPEN_SCREENSHOTS, "Open Screenshots Folder");
  separator(settings_PopupMenu, "N6");
  item(settings_PopupMenu, "About2", ID_ABOUT, "About...");

  PopupMenu1 = CreatePopupMenu();
  // This item and its separator occupy positions 0 and 1. EnableMenuItems inserts the pause item
  // at position 2, right below them, so nothing else may be put in front.
  item(PopupMenu1, "ShowSettings1", ID_SHOW_SETTINGS, kProgramTitle);
  separator(PopupMenu1, "N7");
  TrayRecordMenu = CreatePopupMenu();
  item(TrayRecordMenu, "Fullscreen3", ID_RECORD_FULLSCREEN, "Fullscreen");
  item(TrayRecordMenu, "SelectedArea3", ID_RECORD_AREA, "Selected Area");
  item(TrayRecordMenu, "SelectedWindow3", ID_RECORD_WINDOW, "Selected Window");
  submenu(PopupMenu1, "Recording1", TrayRecordMenu, "Recording");
  TraySnapMenu = CreatePopupMenu();
  item(TraySnapMenu, "MenuItem9", ID_SNAP_FULLSCREEN, "Fullscreen");
  item(TraySnapMenu, "MenuItem10", ID_SNAP_AREA, "Selected Area");
  item(TraySnapMenu, "MenuItem11", ID_SNAP_WINDOW, "Selected Window");
  submenu(PopupMenu1, "Screenshot1", TraySnapMenu, "Screenshot");
  separator(PopupMenu1, "N8");
  item(PopupMenu1, "OpenRecordingsFolder2", ID_OPEN_RECORDINGS, "Open Recordings Folder");
  item(PopupMenu1, "OpenScreenshotsFolder2", ID_OPEN_SCREENSHOTS, "Open Screenshots Folder");
  separator(PopupMenu1, "N9");
  item(PopupMenu1, "AdvancedSettings2", ID_ADVANCED_SETTINGS, "Advanced Settings");
  separator(PopupMenu1, "N10");
  item(PopupMenu1, "About1", ID_ABOUT, "About...");
  separator(PopupMenu1, "N11");
  item(PopupMenu1, "Exit1", ID_EXIT, "Exit");

  GlassButton::SetDropDown(rec_button, record_PopupMenu);
  GlassButton::SetDropDown(screen_button, Snap_PopupMenu);
  GlassButton::SetDropDown(settings_button, settings_PopupMenu);
}

// Runs once at creation and again whenever the window's scaling changes. The last step tests the
// button's own WS_VISIBLE bit and not IsWindowVisible, which would also need the parent to be
// visible: during Create the window is still hidden, and the layout has to be done all the same.
void TKRV_SREC_Main::ApplyDpi() {
  // Fonts and glyph metrics are given for 96 pixels per inch.
  for (HFONT f : {buttonFont_, recFont_, labelFont_})
    if (f) DeleteObject(f);
  buttonFont_ = MakeFont(ScaleToDpi(15), FW_NORMAL);
  recFont_ = MakeFont(ScaleToDpi(15), FW_BOLD);
  labelFont_ = MakeFont(ScaleToDpi(15), FW_NORMAL);
  // Glyph sizes at 96 pixels per inch. "Stop" and "Pause" are stacked in the height of a single
  // button, so their glyphs are 16 where the others have 24.
  struct {
    HWND button;
    Glyph glyph;
    int size;
  } buttons[] = {{rec_button, Glyph::Record, 24},
                 {screen_button, Glyph::Camera, 24},
                 {settings_button, Glyph::Gear, 24},
                 {stop_button, Glyph::Stop, 16},
                 {pause_button, Glyph::Pause, 16}};
  for (const auto& b : buttons) {
    GlassButtonStyle st;
    st.font = buttonFont_;
    st.glyph = b.glyph;
    st.glyphSize = ScaleToDpi(b.size);
    st.imageOffset = ScaleToDpi(10);
    st.imageSpacing = ScaleToDpi(2);
    GlassButton::SetStyle(b.button, st);
  }
  Label3D::SetFont(Label3D1, recFont_);
  Label3D::SetFont(Label3D2, labelFont_);
  Label3D::SetFont(Label3D3, labelFont_);
  // A recording panel keeps the layout the recording flow gave it.
  if (GetWindowLongPtrW(rec_button, GWL_STYLE) & WS_VISIBLE) LayoutControls();
}

// Splits the client width into three columns with four margins, and the third column takes what
// the division leaves over. With m = 6 and a width of 440, w is (440 - 24) / 3 = 138, the columns
// start at 6, 150 and 294, and the third is 140 wide, which ends it 6 short of the edge.
void TKRV_SREC_Main::LayoutControls() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int m = ScaleToDpi(6);
  // The lower bound of 1 keeps the sizes positive when the window is smaller than its margins.
  const int h = std::max<int>(1, rc.bottom - 2 * m);
  const int w = std::max<int>(1, (rc.right - 4 * m) / 3);
  MoveWindow(rec_button, m, m, w, h, TRUE);
  MoveWindow(screen_button, 2 * m + w, m, w, h, TRUE);
  MoveWindow(settings_button, 3 * m + 2 * w, m, rc.right - 4 * m - 2 * w, h, TRUE);
  // The recording panel takes the place of the first two buttons, "Stop" that of the third.
  const int panelW = 2 * w + m;
  MoveWindow(FlatPanel1, m, m, panelW, h, TRUE);
  // "Stop" above "Pause" in the third button's place.
  const int half = std::max(1, (h - m) / 2);
  MoveWindow(stop_button, 3 * m + 2 * w, m, rc.right - 4 * m - 2 * w, half, TRUE);
  // "Pause" takes the odd pixel: with h = 59 and m = 6, half is 26 and "Pause" gets 59 - 26 - 6 =
  // 27.
  MoveWindow(pause_button, 3 * m + 2 * w, 2 * m + half, rc.right - 4 * m - 2 * w, h - half - m, TRUE);
  // Two rows share the panel's height less one pixel above and one below, so h = 60 gives rows of
  // 29. The time has the first row to itself; the second is divided three fifths to the size and
  // two fifths to the frame rate.
  const int pad = ScaleToDpi(6), row = (h - 2) / 2;
  MoveWindow(Label3D1, pad, 1, panelW - 2 * pad, row, TRUE);
  MoveWindow(Label3D2, pad, 1 + row, (panelW - 2 * pad) * 3 / 5, row, TRUE);
  MoveWindow(Label3D3, pad + (panelW - 2 * pad) * 3 / 5, 1 + row, (panelW - 2 * pad) * 2 / 5, row, TRUE);
}

// skin_ keeps the address of the palette that SkinByName returns, and the buttons get the same
// pointer, so the palette has to outlive this window. It must run after CreateControls, since it
// colours the controls as well as the window.
void TKRV_SREC_Main::ApplySkin() {
  skin_ = &SkinByName(ChosenSkinName(*state_.Store));
  for (HWND b : {rec_button, screen_button, settings_button, stop_button, pause_button}) GlassButton::SetPalette(b, skin_);
  FlatPanel::SetColors(FlatPanel1, skin_->panel, skin_->buttonBorder);
  Label3D::SetColors(Label3D1, RGB(0xE0, 0x10, 0x10), skin_->panel);
  for (HWND l : {Label3D2, Label3D3}) Label3D::SetColors(l, skin_->system ? GetSysColor(COLOR_BTNTEXT) : skin_->focusedText, skin_->panel);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void TKRV_SREC_Main::WriteStartupBanner() {
  WriteLog(std::string("--- ") + kProgramTitle + " - version " + kProgramVersion + " ---");
  WriteLog("--- Checking System ... ---");
  const int screenDpi = ScreenDpi();
  WriteLog("--- DPI Setting: " + std::to_string(Dpi()) + "; Windows: " + std::to_string(screenDpi) + " ---");
  // The encoder's setting follows the display: at 96 pixels per inch the last argument is false,
  // at 120 or 144 it is true. It is set at each start, because the user may have changed the
  // scaling since the last one. A failure is logged and nothing else.
  if (!SetEncoderHighDpiCompat(*state_.Reg, GetMPlayerAddonFolder(*state_.Reg), screenDpi != 96))
    WriteLog("Err - Failed to set HDPI compat mode");
  try {
    WriteLog("--- Operating System Found :  Windows " + GetWindowsVersionText());
  } catch (...) {
  }
}

// Reads the hotkeys again, rewrites the menu captions that show them and registers them anew, so
// it can be called at any time after a change. If reading throws, the values of a default
// HotkeySet are used.
void TKRV_SREC_Main::UpdateHotkeys() {
  try {
    hotkeys_ = ReadHotkeys(*state_.Store);
  } catch (...) {
    hotkeys_ = HotkeySet{};
  }
  // The record menu shows the shortcuts; the screenshot items likewise.
  const std::pair<HMENU, std::pair<UINT, uint32_t>> shown[] = {
      {record_PopupMenu, {cmd::ID_RECORD_FULLSCREEN, hotkeys_.RF}}, {record_PopupMenu, {cmd::ID_RECORD_AREA, hotkeys_.RA}},
      {record_PopupMenu, {cmd::ID_RECORD_WINDOW, hotkeys_.RW}},     {Snap_PopupMenu, {cmd::ID_SNAP_FULLSCREEN, hotkeys_.SF}},
      {Snap_PopupMenu, {cmd::ID_SNAP_AREA, hotkeys_.SA}},           {Snap_PopupMenu, {cmd::ID_SNAP_WINDOW, hotkeys_.SW}}};
  for (const auto& [menu, item] : shown) {
    wchar_t buf[512] = {};
    GetMenuStringW(menu, item.first, buf, 512, MF_BYCOMMAND);
    std::wstring text = buf;
    // The caption may still carry the shortcut of an earlier call behind a tab; cutting there
    // keeps shortcuts from piling up. Without a tab, find returns npos and substr keeps the whole
    // caption. A key without a text leaves the caption bare.
    text = text.substr(0, text.find(L'\t'));
    const std::string shortcut = KeyText(static_cast<uint16_t>(item.second));
    if (!shortcut.empty()) text += L"\t" + Widen(shortcut);
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING;
    mii.dwTypeData = text.data();
    SetMenuItemInfoW(menu, item.first, FALSE, &mii);
  }
  // The old registrations go first, so that a combination the user has given up becomes free for
  // other programs.
  HotKeyManager1->ClearHotKeys();
  for (uint32_t key : {hotkeys_.RF, hotkeys_.RA, hotkeys_.RW, hotkeys_.RS, hotkeys_.SF, hotkeys_.SA, hotkeys_.SW,
                       hotkeys_.RP}) {
    // A plain typing key stored by an older version would be taken from every program.
    const HotkeyVerdict verdict = CheckHotkey(SplitShortcut(static_cast<uint16_t>(key)));
    // An entry whose low byte is zero names no key, so it is not reported as refused here, nor as
    // taken by another program below.
    if ((key & 0xFF) && verdict != HotkeyVerdict::Accepted) {
      // The log stays in English.
      const std::string why = HotkeyVerdictText(verdict, [](const std::string& s) { return s; });
      WriteLog("Err - Hotkey not registered: " + KeyText(static_cast<uint16_t>(key)) + " (" + why + ")");
      continue;
    }
    if (!HotKeyManager1->AddHotKey(key) && (key & 0xFF))
      WriteLog("Err - Hotkey in use by another program: " + KeyText(static_cast<uint16_t>(key)));
  }
}

// DecideHotkey turns the combination and the busy state into log lines and actions, which then use
// the same click methods as the menus. This way does not pass the check in OnCommand; for starting
// a recording or a snapshot, the busy state given to DecideHotkey takes that place.
void TKRV_SREC_Main::HotKeyManager1HotKeyPressed(uint32_t hotKey, uint16_t) {
  const HotkeyDecision d = DecideHotkey(state_.BusyState(), hotKey, hotkeys_);
  for (const auto& line : d.log) WriteLog(line);
  for (HotkeyAction a : d.actions) {
    switch (a) {
      case HotkeyAction::Stop: stop_buttonClick(); break;
      case HotkeyAction::PauseResume: pause_buttonClick(); break;
      case HotkeyAction::RecordFullscreen: Fullscreen1Click(); break;
      case HotkeyAction::RecordArea: SelectedArea1Click(); break;
      case HotkeyAction::RecordWindow: SelectedWindow1Click(); break;
      case HotkeyAction::SnapFullscreen: MenuItem3Click(); break;
      case HotkeyAction::SnapArea: MenuItem4Click(); break;
      case HotkeyAction::SnapWindow: MenuItem5Click(); break;
    }
  }
}

// When Windows cannot name the Documents folder, a null pointer is passed, and
// DocumentsProductFolder has just the program's own folder to go by.
std::string TKRV_SREC_Main::ProductDocumentsFolder() const {
  std::string docs;
  const bool haveDocs = DocumentsFolder(&docs);
  return DocumentsProductFolder(state_.ExeFolder, haveDocs ? &docs : nullptr);
}

// The qualifier krv:: is needed, since the plain name would find this method and not the free
// function. Refused folders are logged at each load, also when no balloon can be shown yet.
void TKRV_SREC_Main::LoadSettings() {
  krv::LoadSettings(*state_.Store, state_.Settings,
                     [this](const std::string& family) { return WatermarkFontFile(*state_.Reg, family); },
                     ProductDocumentsFolder());
  for (const std::string& refused : state_.Settings.RefusedFolders)
    WriteLog("Err - The folder in the settings cannot be used, the default one stands in: " + refused);
  if (trayAdded_) ShowRefusedFoldersBalloon();
}

void TKRV_SREC_Main::ShowRefusedFoldersBalloon() {
  if (state_.Settings.RefusedFolders.empty()) return;
  std::string text = Translate("The folder in the settings cannot be used:");
  for (const std::string& refused : state_.Settings.RefusedFolders) text += "\r" + refused;
  ShowBalloon(text + "\r" + Translate("The default folder is used instead."), BalloonIcon::Warning, 10);
}

std::string TKRV_SREC_Main::Translate(const std::string& text) {
  return translator_ ? translator_->Translate(state_.CurrentLanguage, text) : text;
}

// Collects the components that have a caption, with the means to set it, and lets
// ApplyLanguageSection match them by name against one section of the language file. The form is a
// parameter, so other windows can be translated the same way under their own section.
bool TKRV_SREC_Main::LoadLanguage(Form& form, const std::string& section, const std::string& name) {
  std::vector<CaptionedComponent> comps;
  for (const auto& c : form.Components())
    if (c.caption) comps.push_back({c.name, c.caption, c.setCaption});
  ApplyLanguageSection(comps, *translator_, name, section);
  return false;
}

// Texts put together at run time are not captions and so escape LoadLanguage. They are kept
// translated in state_.Words, which is why this follows each load of the main window's captions.
void TKRV_SREC_Main::TranslateStrings() {
  TranslateRuntimeWords(state_.Words, [this](const std::string& s) { return Translate(s); });
}

// The Dialog activity lasts as long as the local scope, that is, until the box has been closed. An
// exit waits for it, and CloseThreadDialogs is handed over as the means to end it from outside.
bool TKRV_SREC_Main::show_message(int tip) {
  ActivityScope dialog = state_.Activities.Enter(Activity::Dialog, CloseThreadDialogs);
  return ShowNumberedMessage(tip, [this](const std::string& s) { return Translate(s); }, cutState_,
                             [this](const TaskDialogSpec& spec) { return RunTaskDialog(hwnd_, spec); });
}

void TKRV_SREC_Main::FormShow() {
  // Placed before it shows, so it never flashes at its old position.
  LoadFormPositionFromRegistry();
  RECT r;
  GetWindowRect(hwnd_, &r);
  // The saved position may lie on a display that is no longer connected. MONITOR_DEFAULTTONULL
  // gives null when the window touches no monitor, and it is then centred on the primary one. A
  // window partly on a monitor is left where it is.
  if (!MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) {
    const Point c = CentredPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), r.right - r.left,
                                    r.bottom - r.top);
    SetWindowPos(hwnd_, nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  UpdateDisplayMenu();
  shownOnce_ = true;
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
}

void TKRV_SREC_Main::SaveFormPositionToRegistry() {
  RECT r;
  GetWindowRect(hwnd_, &r);
  SaveFormPosition(*state_.Reg, {r.left, r.top});
}

// The current rectangle is needed for its size alone. The centred position is handed to
// LoadFormPosition as the fallback, so a first start without a saved position opens in the middle
// of the primary monitor.
void TKRV_SREC_Main::LoadFormPositionFromRegistry() {
  RECT r;
  GetWindowRect(hwnd_, &r);
  const Point centred = CentredPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), r.right - r.left,
                                        r.bottom - r.top);
  const Point p = LoadFormPosition(*state_.Reg, centred);
  SetWindowPos(hwnd_, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A minimised window still counts as visible for IsWindowVisible, so it is restored before that
// test. A window that is already visible is just brought to the front and keeps its place.
void TKRV_SREC_Main::ShowFromTray() {
  // Every show runs the show steps: the position check and the display menu.
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  if (!IsWindowVisible(hwnd_)) {
    // A recording's panel stays where the recording put it (beside its frame).
    if (state_.Activities.IsRunning(Activity::Recording)) {
      ShowWindow(hwnd_, SW_SHOW);
      SetForegroundWindow(hwnd_);
      return;
    }
    FormShow();
    return;
  }
  SetForegroundWindow(hwnd_);
}

void TKRV_SREC_Main::HideToTray() { ShowWindow(hwnd_, SW_HIDE); }

void TKRV_SREC_Main::ShowBalloon(const std::string& text, BalloonIcon icon, int seconds) {
  ForgetFileNotIn(text);
  tray_->ShowBalloon(kProgramTitle, text, icon, seconds);
}

void TKRV_SREC_Main::SettingsSaveFailed(const std::string& reason) {
  // One line per distinct failure: an Apply saves once per key.
  if (reason != lastSaveFailure_) WriteLog("Err - " + reason);
  lastSaveFailure_ = reason;
  // saveFailed_ stays set, so further failures go to the log and the user is not shown a balloon
  // for each of them.
  if (saveFailed_) return;
  saveFailed_ = true;
  if (trayAdded_) ShowSaveFailedBalloon();
}

void TKRV_SREC_Main::ShowSaveFailedBalloon() {
  ShowBalloon(Translate("Your settings could not be saved. Changes you make now are lost when the program ends.") +
                  "\n" + Narrow(state_.Store->File().parent_path().wstring()),
              BalloonIcon::Error, 10);
}

// The test is whether the text contains the full path in LastSavedFile. Whoever announces a saved
// file must therefore set LastSavedFile before showing the balloon and name the file in it; a
// balloon about anything else clears the path.
void TKRV_SREC_Main::ForgetFileNotIn(const std::string& balloonText) {
  // A balloon replaces the one before: a click now belongs to this one and its file, if any.
  if (state_.LastSavedFile.empty() || balloonText.find(state_.LastSavedFile) == std::string::npos)
    state_.LastSavedFile.clear();
}

// Minimising sends the window to the tray, and a balloon explains this the first time. The inner
// try makes the flag be written even if the balloon throws, so the hint is not attempted again. If
// the store throws, the window is hidden all the same.
void TKRV_SREC_Main::FormMinimize() {
  HideToTray();
  try {
    if (!state_.Store->ReadBoolean("Settings\\Message", false)) {
      try {
        ShowBalloon(MinimizedBalloonText([this](const std::string& s) { return Translate(s); }), BalloonIcon::Info, 10);
      } catch (...) {
      }
      state_.Store->WriteBoolean("Settings\\Message", true);
    }
  } catch (...) {
  }
}

bool TKRV_SREC_Main::FormCanResize(int width, int height) const {
  return FormCanResizeAt(state_.BusyState(), width, height, ScreenDpi());
}

// Moves the rectangle without resizing it: the opposite edge is recomputed from the saved width or
// height. With a work area starting at 0 and d = 10, a left edge at 7 jumps to 0, while one at 10
// stays, as the distance must be smaller than d. The work area belongs to the monitor nearest to
// the rectangle, so this works on each display and stops at the taskbar.
void TKRV_SREC_Main::SnapToEdges(RECT* r) const {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromRect(r, MONITOR_DEFAULTTONEAREST), &mi)) return;
  const RECT wa = mi.rcWork;
  const LONG d = ScaleToDpi(kSnapDistance), w = r->right - r->left, h = r->bottom - r->top;
  if (std::abs(r->left - wa.left) < d) r->left = wa.left, r->right = wa.left + w;
  if (std::abs(r->right - wa.right) < d) r->right = wa.right, r->left = wa.right - w;
  if (std::abs(r->top - wa.top) < d) r->top = wa.top, r->bottom = wa.top + h;
  if (std::abs(r->bottom - wa.bottom) < d) r->bottom = wa.bottom, r->top = wa.bottom - h;
}

// The timer runs while a window is being picked, so its state serves as the flag for that.
void TKRV_SREC_Main::rec_buttonClick() {
  // A running window pick ends when any drop-down button is used.
  if (Timer_selectwindow->Enabled()) selection_->CancelWindowPicking();
}

void TKRV_SREC_Main::Fullscreen1Click() { recorder_->Fullscreen1Click(); }
void TKRV_SREC_Main::SelectedArea1Click() { recorder_->SelectedArea1Click(); }
void TKRV_SREC_Main::SelectedWindow1Click() { recorder_->SelectedWindow1Click(); }
// The button and the hotkey arrive here without passing OnCommand, so the table has to be asked
// here as well; stop_buttonClick does the same.
void TKRV_SREC_Main::pause_buttonClick() {
  if (state_.Activities.Allows(Command::PauseResume)) recorder_->Core().PauseResume();
}

void TKRV_SREC_Main::stop_buttonClick() {
  if (state_.Activities.Allows(Command::Stop)) recorder_->stop_buttonClick();
}
void TKRV_SREC_Main::UpdateDisplayMenu() { recorder_->UpdateDisplayMenu(); }
void TKRV_SREC_Main::MenuItem3Click() { screenshots_->MenuItem3Click(); }
void TKRV_SREC_Main::MenuItem4Click() { screenshots_->MenuItem4Click(); }
void TKRV_SREC_Main::MenuItem5Click() { screenshots_->MenuItem5Click(); }
void TKRV_SREC_Main::DoSnapshot(const TCaptureSelection& selection) { screenshots_->DoSnapshot(selection); }

void TKRV_SREC_Main::VideoPreview1Click() { editor_->VideoPreview1Click(); }
void TKRV_SREC_Main::ShowVideoEditorModal() { editor_->ShowVideoEditorModal(); }
ProcessRunner* TKRV_SREC_Main::CutProcessRunner() { return recorder_->Process(); }

// The callback given to Begin is how an exit closes the dialog: first the message boxes open above
// it, then the dialog by a posted WM_CLOSE. It reads dialog by reference, and that is null until
// ShowSettingsDialog reports the window. An empty scope means that the command is refused at the
// moment.
void TKRV_SREC_Main::Advancedsettings1Click() {
  HWND dialog = nullptr;
  ActivityScope open = state_.Activities.Begin(Command::Settings, Activity::Settings, [&dialog] {
    CloseThreadDialogs();
    if (dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  if (!open) return;
  // Unregistered while the dialog is open, so its hotkey fields receive the combinations.
  HotKeyManager1->ClearHotKeys();
  ShowSettingsDialog(hwnd_, state_, *this, [&dialog](HWND h) { dialog = h; });
  // The handle is dead once the call returns, so it is cleared before anything could post to it.
  // Leave is called here and not left to the end of the method, so that a waiting exit can go on
  // and the reload below runs with the dialog no longer counted as open.
  dialog = nullptr;
  open.Leave();
  // The program is closing: nothing to register again.
  if (state_.ExitRequested) return;
  LoadSettings();
  // Needed even when the user changed nothing, because the hotkeys were dropped before the dialog
  // opened.
  UpdateHotkeys();
  LoadLanguage(*this, "MainWindow", state_.CurrentLanguage);
  TranslateStrings();
}

void TKRV_SREC_Main::LanguageChanged() {
  LoadLanguage(*this, "MainWindow", state_.CurrentLanguage);
  TranslateStrings();
}

// A single reading of the clock fills all the fields, so a name made around midnight cannot
// combine one day's date with the next day's time.
std::string TKRV_SREC_Main::ExpandFileTemplateNow(const std::string& tmpl, const std::string& extension) {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return ExpandFileTemplate(tmpl, extension, {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

void TKRV_SREC_Main::PlayClickSound(int n) { krv::PlayClickSound(n); }

// Three outcomes are possible. A refused folder brings a warning and, if f.open is set, the folder
// in f.path opens. A folder that is accepted but absent brings the second message. When the folder
// is refused and nothing can be opened, the first warning stands alone, as a second balloon would
// replace it.
void TKRV_SREC_Main::OpenFolder(const std::string& stored, const std::string& defaultFolder) {
  const FolderToOpen f = ChooseFolderToOpen(stored, defaultFolder, [](const std::string& path) {
    const DWORD attr = GetFileAttributesW(Widen(path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
  });
  if (f.refused)
    ShowBalloon(Translate("The folder in the settings cannot be used:") + "\r" + stored + "\r" +
                    Translate("The default folder is used instead."),
                BalloonIcon::Warning, 10);
  // Only a directory goes to the shell: "open" on a program file would run it.
  if (f.open)
    ShellOpen(hwnd_, f.path);
  else if (!f.refused)
    ShowBalloon(Translate("The folder does not exist:") + "\r" + f.path, BalloonIcon::Warning, 10);
}

// The default is used twice: by ReadString when the setting is absent, and by OpenFolder when the
// stored folder is refused. The screenshots folder works the same way.
void TKRV_SREC_Main::OpenRecordingsFolder1Click() {
  const std::string def = ProductDocumentsFolder() + "Videos";
  OpenFolder(state_.Store->ReadString("Settings\\RecordingVideoFolder", def), def);
}

void TKRV_SREC_Main::OpenScreenshotsFolder1Click() {
  const std::string def = ProductDocumentsFolder() + "Screenshots";
  OpenFolder(state_.Store->ReadString("Settings\\SnapshotFolder", def), def);
}

// box is null until the dialog reports its window, and the callback posts WM_CLOSE instead of
// sending it, so the dialog's own modal loop does the closing. The scope ends on return, when the
// window is gone.
void TKRV_SREC_Main::About2Click() {
  HWND box = nullptr;
  ActivityScope open = state_.Activities.Begin(Command::About, Activity::About, [&box] {
    if (box) PostMessageW(box, WM_CLOSE, 0, 0);
  });
  if (!open) return;
  ShowAboutDialog(hwnd_, [&box](HWND h) { box = h; });
}

void TKRV_SREC_Main::ShowSettings1Click() { ShowFromTray(); }

// ExitRequested has to be set before WM_CLOSE is handled, since FormClose would otherwise merely
// hide the window. It also makes a second "Exit" do nothing while the first is still waiting.
void TKRV_SREC_Main::Exit1Click() {
  if (state_.ExitRequested || !state_.Activities.Allows(Command::Exit)) return;
  state_.ExitRequested = true;
  // Dialogs, selections and the editor close first; the close goes on when the last has gone.
  state_.Activities.CancelAll();
  // Dialogs that were asked to close may still be open when this message is handled. FormClose
  // then sets exitPending_, and ResumePendingExit posts the message again after the last of them
  // has left.
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

bool TKRV_SREC_Main::WaitsForModalActivities() const {
  // What the exit itself finishes (a recording, a cut) may still run; nothing else may.
  for (Activity a : state_.Activities.Running())
    if (a != Activity::Recording && a != Activity::Cut && a != Activity::Joining && a != Activity::Resizing) return true;
  return false;
}

// Called each time an activity leaves. The flag is cleared before posting, so several activities
// leaving one after another lead to a single WM_CLOSE.
void TKRV_SREC_Main::ResumePendingExit() {
  if (!exitPending_ || WaitsForModalActivities()) return;
  exitPending_ = false;
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// True tells the caller to destroy the window. It is false when the window was merely hidden, when
// an exit is already in progress and when the exit has to wait for a modal activity.
bool TKRV_SREC_Main::FormClose() {
  if (!state_.ExitRequested) {
    HideToTray();
    SaveFormPositionToRegistry();
    return false;
  }
  // A close that arrives while the exit waits for the encoder is the same exit.
  if (exiting_) return false;
  if (WaitsForModalActivities()) {
    exitPending_ = true;
    return false;
  }
  // Taken before StopForExit, so that a WM_CLOSE handled while the recorder is finishing returns
  // at the check above instead of stopping it a second time.
  exiting_ = state_.Activities.Enter(Activity::Exit);
  state_.CurrentVideoFile.clear();
  SaveFormPositionToRegistry();
  recorder_->StopForExit();
  return true;
}

void TKRV_SREC_Main::EndSession() {
  // Windows ends the process soon after this returns: finish the recording's file now, as
  // "Exit" does, and leave nothing to start afterwards.
  if (exiting_) return;
  // Set before CancelAll, so that a settings dialog closing now does not load the settings and
  // register the hotkeys again.
  state_.ExitRequested = true;
  exiting_ = state_.Activities.Enter(Activity::Exit);
  WriteLog("Inf - The Windows session ends.");
  state_.Activities.CancelAll();
  SaveFormPositionToRegistry();
  recorder_->StopForSessionEnd();
  // Withdraws the reason given at WM_QUERYENDSESSION. It comes last, because until then it asks
  // Windows to wait for the recording's file.
  ShutdownBlockReasonDestroy(hwnd_);
}

// Works as a toggle: a hidden panel is shown, a visible one is hidden and its position saved.
// During a recording a visible panel stays, as it holds "Stop" and "Pause".
void TKRV_SREC_Main::CoolTrayIcon1Click() {
  if (!state_.Activities.Allows(Command::ShowPanel)) return;
  if (!IsWindowVisible(hwnd_)) {
    ShowFromTray();
  } else if (!state_.Activities.IsRunning(Activity::Recording)) {
    HideToTray();
    SaveFormPositionToRegistry();
  }
}

void TKRV_SREC_Main::CoolTrayIcon1BalloonHintClick() {
  // A balloon opens its file once: the hide notice may never come, and a later balloon
  // without a file must not open this one.
  const std::string file = state_.LastSavedFile;
  state_.LastSavedFile.clear();
  if (file.empty()) return;
  // The file may have been moved or deleted since the balloon appeared, so it is looked up at the
  // click. A directory of that name is not opened.
  const DWORD attr = GetFileAttributesW(Widen(file).c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY)) ShellOpen(hwnd_, file);
}

void TKRV_SREC_Main::CoolTrayIcon1BalloonHintHide() { state_.LastSavedFile.clear(); }

// The value left in result is what the sending process gets back: 1 when the panel was shown,
// kRestoreAnswerClosing when this process is on its way out. For a text that is not the restore
// command it keeps the 0 the caller has set.
void TKRV_SREC_Main::WMRestoreRequest(const std::wstring& command, LRESULT* result) {
  if (command != Widen(kRestoreCommand)) return;
  if (state_.ExitRequested || !state_.Activities.Allows(Command::ShowPanel)) {
    // Closing: the new start waits for this process to end and then runs on its own.
    *result = kRestoreAnswerClosing;
    return;
  }
  ShowFromTray();
  WriteLog("Inf - Restoring...");
  *result = 1;
}

void TKRV_SREC_Main::OnTrayEvent(TrayEvent e) {
  switch (e) {
    case TrayEvent::Click: CoolTrayIcon1Click(); break;
    case TrayEvent::RightClick: tray_->PopupMenu(PopupMenu1, cmd::ID_SHOW_SETTINGS); break;
    case TrayEvent::BalloonClick: CoolTrayIcon1BalloonHintClick(); break;
    case TrayEvent::BalloonHide: CoolTrayIcon1BalloonHintHide(); break;
    case TrayEvent::DoubleClick:
    case TrayEvent::None: break;
  }
}

// Nullopt means that the table has no say over the item, as with the headings. The display range
// is inclusive, so 41000 to 41099 all count as SelectDisplay.
std::optional<Command> TKRV_SREC_Main::CommandOfMenuItem(UINT id) {
  using namespace cmd;
  switch (id) {
    case ID_RECORD_FULLSCREEN: return Command::RecordFullscreen;
    case ID_RECORD_AREA: return Command::RecordArea;
    case ID_RECORD_WINDOW: return Command::RecordWindow;
    case ID_PAUSE_RESUME: return Command::PauseResume;
    case ID_SNAP_FULLSCREEN: return Command::SnapFullscreen;
    case ID_SNAP_AREA: return Command::SnapArea;
    case ID_SNAP_WINDOW: return Command::SnapWindow;
    case ID_VIDEO_EDITOR: return Command::VideoEditor;
    case ID_ADVANCED_SETTINGS: return Command::Settings;
    case ID_OPEN_RECORDINGS:
    case ID_OPEN_SCREENSHOTS: return Command::OpenFolder;
    case ID_ABOUT: return Command::About;
    case ID_SHOW_SETTINGS: return Command::ShowPanel;
    case ID_EXIT: return Command::Exit;
    default:
      if (id >= ID_DISPLAY_FIRST && id <= ID_DISPLAY_LAST) return Command::SelectDisplay;
      return std::nullopt;
  }
}

void TKRV_SREC_Main::EnableMenuItems(HMENU menu) {
  // The tray menu offers pausing while a recording runs.
  if (menu == PopupMenu1) {
    // The item is removed and made again at each opening, so that its caption and its presence
    // follow the recording. When it is not there, DeleteMenu fails without effect.
    DeleteMenu(PopupMenu1, cmd::ID_PAUSE_RESUME, MF_BYCOMMAND);
    if (state_.Activities.IsRunning(Activity::Recording)) {
      const std::string caption = Translate(recorder_->Core().PauseWanted() ? "Resume recording" : "Pause recording");
      InsertMenuW(PopupMenu1, 2, MF_BYPOSITION | MF_STRING, cmd::ID_PAUSE_RESUME, Widen(caption).c_str());
      if (!recorder_->Core().CanPauseOrResume()) EnableMenuItem(PopupMenu1, cmd::ID_PAUSE_RESUME, MF_BYCOMMAND | MF_GRAYED);
    }
  }
  // While a menu is open its items show what the table allows now.
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id == static_cast<UINT>(-1)) continue;  // a submenu: it gets its own WM_INITMENUPOPUP
    const auto command = CommandOfMenuItem(id);
    // Headings and separators have no command and keep the state they were created with.
    if (!command) continue;
    EnableMenuItem(menu, static_cast<UINT>(i),
                   MF_BYPOSITION | (state_.Activities.Allows(*command) ? MF_ENABLED : MF_GRAYED));
  }
}

void TKRV_SREC_Main::OnCommand(UINT id) {
  using namespace cmd;
  // Every menu command asks the table first, whichever menu or window it came from.
  const auto command = CommandOfMenuItem(id);
  if (command && !state_.Activities.Allows(*command)) {
    WriteLog(std::string("Inf - Refused while busy (") + state_.Activities.Describe() + "): " + CommandName(*command));
    return;
  }
  switch (id) {
    case ID_RECORD_FULLSCREEN: Fullscreen1Click(); break;
    case ID_RECORD_AREA: SelectedArea1Click(); break;
    case ID_RECORD_WINDOW: SelectedWindow1Click(); break;
    case ID_PAUSE_RESUME: pause_buttonClick(); break;
    case ID_SNAP_FULLSCREEN: MenuItem3Click(); break;
    case ID_SNAP_AREA: MenuItem4Click(); break;
    case ID_SNAP_WINDOW: MenuItem5Click(); break;
    case ID_VIDEO_EDITOR: VideoPreview1Click(); break;
    case ID_ADVANCED_SETTINGS: Advancedsettings1Click(); break;
    case ID_OPEN_RECORDINGS: OpenRecordingsFolder1Click(); break;
    case ID_OPEN_SCREENSHOTS: OpenScreenshotsFolder1Click(); break;
    case ID_ABOUT: About2Click(); break;
    case ID_SHOW_SETTINGS: ShowSettings1Click(); break;
    case ID_EXIT: Exit1Click(); break;
    default:
      // The identifier carries the index: 41002 stands for display index 2.
      if (id >= ID_DISPLAY_FIRST && id <= ID_DISPLAY_LAST) recorder_->ClickMenuDisplay(static_cast<int32_t>(id - ID_DISPLAY_FIRST));
      break;
  }
}

// True means that the message is finished and result holds its answer; false passes it on for
// further handling. Several cases do their part and still return false, so that the usual
// treatment follows.
bool TKRV_SREC_Main::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  // Windows broadcasts this registered message when the taskbar has been created anew, for
  // instance after Explorer restarted, and the icon must then be added again. A failed
  // registration gives 0, which is excluded so that WM_NULL is not mistaken for it.
  if (tray_ && msg == tray_->TaskbarCreatedMessage() && msg != 0) {
    tray_->Add();
    return false;
  }
  switch (msg) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      *result = 0;
      if (cds && cds->dwData == kRestoreRequestMessage && cds->lpData) {
        // cbData counts bytes, and the division drops an odd last one. The text is built from that
        // length because the sender need not end it with a null; nulls that were sent along are
        // stripped so that the comparison with the command holds.
        const size_t chars = cds->cbData / sizeof(wchar_t);
        std::wstring text(static_cast<const wchar_t*>(cds->lpData), chars);
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        WMRestoreRequest(text, result);
      }
      return true;
    }
    case kRestoreRequestMessage:
      // A bare request carries no text that crossed the process boundary: ignored.
      *result = 0;
      return true;
    case WM_HOTKEY:
      // The combination is taken from lParam, so the hotkey is identified by its keys and not by
      // the identifier it was registered under.
      HotKeyManager1HotKeyPressed(HotKeyManager::CombinationOf(lp), static_cast<uint16_t>(wp));
      return true;
    case WM_INITMENUPOPUP:
      EnableMenuItems(reinterpret_cast<HMENU>(wp));
      return false;
    case WM_QUERYENDSESSION:
      // Let the session end, but ask Windows for the time to finish a running recording's file.
      if (state_.Activities.IsRunning(Activity::Recording))
        ShutdownBlockReasonCreate(hwnd_, Widen(Translate("Finishing the screen recording...")).c_str());
      *result = TRUE;
      return true;
    case WM_ENDSESSION:
      // wParam is zero when the session does not end after all, for instance because another
      // program refused. The recording then goes on and just the block reason is withdrawn.
      if (wp) EndSession();
      else ShutdownBlockReasonDestroy(hwnd_);
      *result = 0;
      return true;
    case kTrayCallbackMessage:
      OnTrayEvent(tray_->Translate(wp, lp));
      return true;
    case WM_TIMER: {
      TrayEvent e;
      // The tray icon is asked first whether the timer is its own; other timers are passed on.
      if (tray_ && tray_->OnTimer(wp, &e)) {
        OnTrayEvent(e);
        return true;
      }
      return false;
    }
    case WM_COMMAND:
      // Both are zero for a menu choice. An accelerator has 1 in the high word, and a control puts
      // its window handle in lParam.
      if (HIWORD(wp) == 0 && lp == 0) {
        OnCommand(LOWORD(wp));
        return true;
      }
      return false;
    case WM_LBUTTONDOWN:
      // Dragging by the body: a move by the caption.
      ReleaseCapture();
      // Capture is released first because the system's move loop needs the mouse for itself. The
      // call returns when the drag has ended.
      SendMessageW(hwnd_, WM_SYSCOMMAND, 0xF012, 0);
      return true;
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hwnd_, &rc);
      // Until ApplySkin has chosen a palette, the system's button colour stands in.
      HBRUSH b = CreateSolidBrush(skin_ ? skin_->window : GetSysColor(COLOR_BTNFACE));
      FillRect(reinterpret_cast<HDC>(wp), &rc, b);
      DeleteObject(b);
      *result = 1;
      return true;
    }
    case WM_SIZE:
      // Reached when the window was minimised by a way other than SC_MINIMIZE. It is restored
      // first and then hidden, so that the tray later brings back a window of normal size.
      if (wp == SIZE_MINIMIZED) {
        ShowWindow(hwnd_, SW_RESTORE);
        FormMinimize();
        return true;
      }
      // While recording the panel keeps the layout the recording flow gave it.
      if (IsWindowVisible(rec_button)) LayoutControls();
      return false;
    case WM_SYSCOMMAND:
      // The low four bits of wParam are used by the system and have to be masked off before
      // comparing.
      if ((wp & 0xFFF0) == SC_MINIMIZE) {
        FormMinimize();
        return true;
      }
      return false;
    case WM_WINDOWPOSCHANGING: {
      auto* wpos = reinterpret_cast<WINDOWPOS*>(lp);
      // Setting the flag cancels the change of size alone; a move asked for in the same call still
      // takes place.
      if (!(wpos->flags & SWP_NOSIZE) && !FormCanResize(wpos->cx, wpos->cy)) wpos->flags |= SWP_NOSIZE;
      return false;
    }
    case WM_MOVING:
      SnapToEdges(reinterpret_cast<RECT*>(lp));
      *result = TRUE;
      return true;
    case WM_CLOSE:
      if (FormClose()) DestroyWindow(hwnd_);
      return true;
    case WM_DESTROY:
      tray_->Remove();
      PostQuitMessage(0);
      return true;
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      // Only a rescale: a recording keeps its state and its panel.
      ActivityScope resizing = state_.Activities.Enter(Activity::Resizing);
      // lParam holds the rectangle Windows suggests for the new scaling. It is applied before
      // ApplyDpi, whose layout works from the client size.
      SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyDpi();
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// RecordingHost

int32_t TKRV_SREC_Main::DpiScale(int32_t n) { return ScaleToDpi(n); }

void TKRV_SREC_Main::PumpMessages(uint32_t ms) { WaitProcessingMessages(ms); }

std::string TKRV_SREC_Main::MPlayerAddonFolder() { return GetMPlayerAddonFolder(*state_.Reg); }

// The same default serves two cases: ReadInteger returns it when the setting is absent, and the
// handler uses it when reading throws, so the user is shown a key either way.
std::string TKRV_SREC_Main::StopHotkeyText() {
  try {
    return KeyText(static_cast<uint16_t>(state_.Store->ReadInteger("Settings\\KeyRS", 8304)));
  } catch (...) {
    return KeyText(8304);
  }
}

void TKRV_SREC_Main::SetStartRecorderTimer(bool enabled) { StartRecorderTimer->SetEnabled(enabled); }

Rect TKRV_SREC_Main::MainWindowBounds() {
  RECT r;
  GetWindowRect(hwnd_, &r);
  return {r.left, r.top, r.right, r.bottom};
}

void TKRV_SREC_Main::SetMainWindowBounds(const Rect& b) {
  SetWindowPos(hwnd_, nullptr, b.left, b.top, b.Width(), b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TKRV_SREC_Main::MainWindowVisible() { return IsWindowVisible(hwnd_) != FALSE; }

void TKRV_SREC_Main::SetMainWindowBorder(bool sizeable) {
  constexpr LONG_PTR kFrame = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  style = sizeable ? (style | kFrame) : (style & ~kFrame);
  // Changing the style does not recompute the frame by itself; the SWP_FRAMECHANGED in the next
  // call does, while position, size and order stay as they are.
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TKRV_SREC_Main::RepaintMainWindow() {
  // RDW_UPDATENOW paints before the call returns, so the result is visible even if the caller does
  // not get back to the message loop soon.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TKRV_SREC_Main::ShowRecordingPanel(RecordingPanelLayout layout) {
  RECT panel, stop;
  GetWindowRect(FlatPanel1, &panel);
  GetWindowRect(stop_button, &stop);
  if (layout == RecordingPanelLayout::InPlace) {
    LayoutControls();
  } else {
    // The sizes come from the current layout and just the positions change: the panel moves to the
    // corner and the two buttons stand right beside it. With ph = 60 and gap = 2, half is 29,
    // "Pause" starts at 1 + 29 + 2 = 32 and is 29 high, so both end level with the panel.
    const int pw = panel.right - panel.left, ph = panel.bottom - panel.top, gap = ScaleToDpi(2);
    const int half = std::max(1, (ph - gap) / 2);
    MoveWindow(FlatPanel1, 1, 1, pw, ph, TRUE);
    MoveWindow(stop_button, pw + 1, 1, stop.right - stop.left, half, TRUE);
    MoveWindow(pause_button, pw + 1, 1 + half + gap, stop.right - stop.left, ph - half - gap, TRUE);
  }
  for (HWND b : {rec_button, screen_button, settings_button}) ShowWindow(b, SW_HIDE);
  // A new recording starts unpaused; this resets the caption, glyph, tray icon and hint that an
  // earlier pause may have left.
  SetPauseButton(false);
  ShowWindow(FlatPanel1, SW_SHOW);
  ShowWindow(stop_button, SW_SHOW);
  ShowWindow(pause_button, SW_SHOW);
}

RecordingPanelSize TKRV_SREC_Main::RecordingPanelSizes() {
  RECT panel, stop;
  GetWindowRect(FlatPanel1, &panel);
  GetWindowRect(stop_button, &stop);
  return {panel.right - panel.left, panel.bottom - panel.top, stop.right - stop.left};
}

// Undoes ShowRecordingPanel. The recording may have moved the panel and the two buttons and
// resized the window, so the layout is computed afresh from the present client size.
void TKRV_SREC_Main::ShowControlPanel() {
  ShowWindow(FlatPanel1, SW_HIDE);
  ShowWindow(stop_button, SW_HIDE);
  ShowWindow(pause_button, SW_HIDE);
  for (HWND b : {rec_button, screen_button, settings_button}) ShowWindow(b, SW_SHOW);
  LayoutControls();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void TKRV_SREC_Main::SetRecordingLabel(RecordingLabel label, const std::string& text) {
  HWND l = label == RecordingLabel::Time ? Label3D1 : label == RecordingLabel::Size ? Label3D2 : Label3D3;
  Form::SetText(l, text);
}

void TKRV_SREC_Main::SetPauseButton(bool paused) {
  Form::SetText(pause_button, Translate(paused ? "Resume" : "Pause"));
  // Paused, the button shows what it does next: go on recording.
  GlassButton::SetGlyph(pause_button, paused ? Glyph::Record : Glyph::Pause);
  // A full-display recording hides the panel: the notification area says it is paused.
  if (!tray_) return;
  // Made at the first pause and kept for later ones. If it cannot be made, the usual icon stays
  // and the hint alone says that the recording is paused.
  if (paused && !pausedIcon_) pausedIcon_.reset(MakePausedIcon(icon_, GetSystemMetrics(SM_CXSMICON)));
  tray_->SetIcon(paused && pausedIcon_ ? pausedIcon_.get() : icon_);
  tray_->SetHint(paused ? std::string(kProgramTitle) + " - " + Translate("Paused") : DefaultTrayHint());
}

void TKRV_SREC_Main::SetFpsLabelAlert(bool alert) {
  const COLORREF normal = skin_ && !skin_->system ? skin_->focusedText : RGB(0, 0, 0);
  Label3D::SetColors(Label3D3, alert ? RGB(0xFF, 0, 0) : normal, skin_ ? skin_->panel : GetSysColor(COLOR_BTNFACE));
}

void TKRV_SREC_Main::ShowBalloon(const std::string& title, const std::string& text, NoticeIcon icon, int seconds) {
  ForgetFileNotIn(text);
  tray_->ShowBalloon(title, text,
                     icon == NoticeIcon::Warning ? BalloonIcon::Warning
                     : icon == NoticeIcon::Error ? BalloonIcon::Error
                                                 : BalloonIcon::Info,
                     seconds);
}

void TKRV_SREC_Main::ShowMessageBox(const std::string& text) {
  ActivityScope dialog = state_.Activities.Enter(Activity::Dialog, CloseThreadDialogs);
  ShowPlainMessage(hwnd_, text, MB_OK | MB_ICONERROR);
}

void TKRV_SREC_Main::ShowErrorDialog(const std::string& title, const std::string& text) {
  ActivityScope dialog = state_.Activities.Enter(Activity::Dialog, CloseThreadDialogs);
  TaskDialogSpec spec;
  spec.title = kProgramTitle;
  spec.instruction = title;
  spec.content = text;
  spec.buttons = {Translate("OK")};
  spec.icon = DialogIcon::Error;
  RunTaskDialog(hwnd_, spec);
}

bool TKRV_SREC_Main::AreaOverlayVisible() { return selection_->AreaOverlayVisible(); }
void TKRV_SREC_Main::StartAreaSelection() { selection_->StartAreaSelection(); }
void TKRV_SREC_Main::StartWindowPicking() { selection_->StartWindowPicking(); }
void TKRV_SREC_Main::ResetHighlightedWindow() { selection_->ResetHighlightedWindow(); }

// ---------------------------------------------------------------------------------------
// SelectionHost

void TKRV_SREC_Main::RecordSelection(const TCaptureSelection& selection) { recorder_->Core().RecordSelection(selection); }

void TKRV_SREC_Main::SetSelectWindowTimer(bool enabled) { Timer_selectwindow->SetEnabled(enabled); }
bool TKRV_SREC_Main::SelectWindowTimerEnabled() { return Timer_selectwindow->Enabled(); }

// ---------------------------------------------------------------------------------------
// ScreenshotHost

void TKRV_SREC_Main::ShowSnapshotBalloon(const std::string& title, const std::string& text, bool error, int seconds) {
  ForgetFileNotIn(text);
  tray_->ShowBalloon(title, text, error ? BalloonIcon::Error : BalloonIcon::Info, seconds);
}

void TKRV_SREC_Main::SetFullscreenSnapTimer(bool enabled) { fullscreen_snap_timer->SetEnabled(enabled); }
void TKRV_SREC_Main::ShowAreaOverlayForSnapshot() { selection_->ShowAreaOverlayForScreenshot(); }
void TKRV_SREC_Main::StartWindowPickingForSnapshot() { selection_->StartWindowPickingForScreenshot(); }
void TKRV_SREC_Main::CloseAreaOverlay() { selection_->CloseAreaOverlay(); }
void TKRV_SREC_Main::HidePickerFrame() { selection_->HidePickerFrame(); }

void TKRV_SREC_Main::SetDisplayMenu(const DisplayMenuModel& model) {
  FillDisplaySubmenu(DisplayMenu, model, cmd::ID_DISPLAY_FIRST);
  // The submenu has been refilled above even while it is hidden, so it is up to date when it
  // returns. Stopping here when nothing changed is essential: a second hide in a row would remove
  // the next two items of the settings menu.
  if (model.visible == displayMenuShown_) return;
  // Hidden means gone from the settings menu, together with its separator; the two items
  // are kept aside (caption and component tag) to be put back unchanged.
  if (!model.visible) {
    // Position 0 is taken both times, because the separator moves up once the submenu has gone.
    for (int i = 0; i < 2; ++i) {
      SavedMenuItem& saved = hiddenDisplayItems_[i];
      saved.info = {};
      saved.info.cbSize = sizeof saved.info;
      saved.info.fMask = MIIM_DATA | MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
      // cch gives GetMenuItemInfoW the size of the buffer, here 256 characters. The buffer belongs
      // to the saved item and so is still there when the item is put back.
      saved.text.assign(256, L'\0');
      saved.info.dwTypeData = saved.text.data();
      saved.info.cch = static_cast<UINT>(saved.text.size());
      GetMenuItemInfoW(settings_PopupMenu, 0, TRUE, &saved.info);
      // RemoveMenu detaches a submenu without destroying it, so DisplayMenu can still be filled
      // and the saved handle stays valid. DeleteMenu would destroy it.
      RemoveMenu(settings_PopupMenu, 0, MF_BYPOSITION);
    }
  } else {
    // Goes backwards because each item is inserted at position 0: the separator goes in first, and
    // the submenu then pushes it to position 1.
    for (int i = 1; i >= 0; --i) {
      SavedMenuItem& saved = hiddenDisplayItems_[i];
      saved.info.dwTypeData = saved.text.data();
      InsertMenuItemW(settings_PopupMenu, 0, TRUE, &saved.info);
    }
  }
  displayMenuShown_ = model.visible;
}

}  // namespace krv
