/*
 * Builds and runs the modal settings dialog from one table of rows, each tying a control to its
 * page, design rectangle, value member and window member. CreateControls walks the table to make
 * the windows, LoadRows to fill them and ControlValues to read them back. The Apply button stores
 * the values together, while autostart, skin and language are written as soon as they change. The
 * list of placed controls then serves rescaling, tab order and mnemonics. Fonts and tooltip must
 * exist before the controls, and the controls before any value is loaded.
 */
#include "ui/settings_form_win.hpp"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <map>

#include "base/diagnostics_win.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "platform/audio_devices.hpp"
#include "platform/text_win.hpp"
#include "ui/audio_sources.hpp"
#include "ui/messages_win.hpp"
#include "ui/shortcut.hpp"
#include "ui/shortcut_win.hpp"
#include "ui/translation.hpp"
#include "widgets/color_combo_win.hpp"
#include "widgets/controls_win.hpp"
#include "widgets/hotkey_edit_win.hpp"

namespace krv {
namespace {

// Design sizes at 96 pixels per inch.
constexpr int kClientW = 426, kClientH = 497, kHeaderH = 66, kFooterH = 44;
constexpr int kRow = 27, kTop = 10, kLabelX = 12, kFieldX = 196, kFieldW = 196;
// For a combo box the window height includes the dropped list, so this is the room for the open
// list and not the height of the closed field. The design rectangles of combo boxes therefore
// reach over the rows below them.
constexpr int kDropHeight = 220;
// Posted by OnCommand when an item of a file name list is chosen. A wParam of 0 means the
// recording template, 1 the screenshot template. The three private messages need distinct numbers,
// since HandleMessage tells them apart by nothing else.
constexpr UINT kTemplateChanged = WM_APP + 9;
// Closing is posted: the glass button that asked for it is still inside its click.
constexpr UINT kCloseDialog = WM_APP + 10;
// "Custom..." of a colour list is acted on after the list's notifications are through.
constexpr UINT kPickColor = WM_APP + 11;

constexpr const char* kTipsPage = "https://www.korvane.com/screen-recorder/recording-tips";
constexpr const char* kContactPage = "https://www.korvane.com/contact";
constexpr const char* kFolderBrowserTitle = "Choose the path for saving recorded videos :";

// A caption's position is the page index that ParentWindow hands to PageControl1, so this order
// has to agree with the page values used in the rows.
const std::vector<std::string> kTabCaptions = {"Recording", "Effects", "Screenshot", "Watermark", "Hotkeys", "Program"};

// Gives -1 when nothing is selected; callers test for that before they ask for the item's text.
int Sel(HWND c) { return static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0)); }
// An index of -1 clears the selection. Selecting by message sends no CBN_SELCHANGE to the parent,
// so code that relies on the change handler has to call it itself, as RunLoadHandlers does.
void SetSel(HWND c, int i) { SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(i), 0); }
bool Checked(HWND b) { return SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Like SetSel, this raises no click notification, so loading a value does not run the check box's
// handler.
void SetChecked(HWND b, bool on) { SendMessageW(b, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

std::string ItemText(HWND c, int i) {
  // A bad index gives a negative length, which ends in an empty string. Otherwise the buffer gets
  // one extra character for the terminator that the list writes, and the resize cuts it off again.
  const LRESULT len = SendMessageW(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len < 0) return {};
  std::wstring w(static_cast<size_t>(len) + 1, L'\0');
  SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(w.data()));
  w.resize(static_cast<size_t>(len));
  return Narrow(w);
}

void AddItems(HWND c, const std::vector<std::string>& items) {
  for (const auto& s : items) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(s).c_str()));
}

int CALLBACK CollectFont(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM data) {
  auto* names = reinterpret_cast<std::vector<std::wstring>*>(data);
  // Scalable TrueType faces only; "@" faces are the vertical variants.
  if ((type & TRUETYPE_FONTTYPE) && lf->lfFaceName[0] != L'@') names->push_back(lf->lfFaceName);
  // Any nonzero result continues the enumeration; 0 would stop it at this face.
  return 1;
}

std::vector<std::wstring> TrueTypeFontNames() {
  std::vector<std::wstring> names;
  HDC dc = GetDC(nullptr);
  LOGFONTW lf{};
  // With this character set and an empty face name the system reports a face once for each
  // character set it supports. The same name can therefore arrive several times, which is why the
  // sorted list is thinned out below.
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &lf, CollectFont, reinterpret_cast<LPARAM>(&names), 0);
  ReleaseDC(nullptr, dc);
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    // Sorted without regard to case, for the eye; the removal of repeats that follows works on
    // neighbours and so needs the sort first.
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> LanguageNames(const std::string& exeFolder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd{};
  // The folder must end in a separator, because the pattern is appended as it is. "Deutsch.lng"
  // gives "Deutsch", and a missing folder or one without matches gives an empty list.
  HANDLE h = FindFirstFileW(Widen(exeFolder + "Languages\\*.lng").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::wstring n = fd.cFileName;
    if (n == L"." || n == L"..") continue;
    // The size test leaves a file called just ".lng" as it is, since cutting the extension would
    // leave an empty name. The extension is compared without case, so "X.LNG" becomes "X".
    if (n.size() > 4 && _wcsicmp(n.c_str() + n.size() - 4, L".lng") == 0) n.resize(n.size() - 4);
    names.push_back(Narrow(n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

HFONT MakeFont(int px, int weight, const wchar_t* face, bool underline = false) {
  // The negative height asks for the character height without internal leading. The size must
  // already be scaled by the caller, and the caller owns the returned font; the callers here put
  // it straight into a UniqueGdiObject.
  return CreateFontW(-px, 0, 0, 0, weight, FALSE, underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

}  // namespace

namespace {

using settings_form::Kind;
using settings_form::Row;
using V = SettingsDialogValues;
using T = TSettingsForm;
using namespace settings_form;

// In design pixels: R(0) is 10, R(3) is 10 + 3 * 27 = 91. Scaling happens later, so sums such as
// R(3) + 10 may be written freely in the table.
constexpr int R(int n) { return kTop + n * kRow; }  // a row of a tab page
// Counted from the top of the options page and not of the tab page: S(2) is 4 + 2 * 27 = 58.
constexpr int S(int n) { return 4 + n * kRow; }     // a row of a watermark options page
// Eight pixels under the footer's upper edge: 497 - 44 + 8 = 461.
constexpr int kFooterY = kClientH - kFooterH + 8;
constexpr int kSmallW = 24, kH = 22;

const std::vector<std::string> kRecTemplateItems = {"Video_%Y%M%D_%h%m%s"};
const std::vector<std::string> kSnapTemplateItems = {"Screenshot_%Y%M%D_%h%m%s"};

// The dialog, page by page, in reading order. A new setting is one row here (and its key in
// settings_values).
const std::vector<Row>& Rows() {
  // Built on first use and not to be altered afterwards: placed_ keeps the addresses of the rows,
  // and ControlOf compares them. The order matters in two more places. A hotkey field must
  // directly follow its label, because ShowHotkeyRefusal takes the row before it as the label, and
  // the audio source row must precede the microphone row, whose list is filled from the audio
  // list.
  static const std::vector<Row> rows = {
      // Footer.
      {kForm, "VersionLabel", Kind::Note, "", 10, kClientH - kFooterH + 8, 150, 30, {}, nullptr, 0, 0, 0, &T::VersionLabel},
      {kForm, "savesettings_button", Kind::Glass, "&Apply Settings", 196, kFooterY, 124, 28, {}, nullptr, 0, 0, 0, &T::savesettings_button},
      {kForm, "rkGlassButton1", Kind::Glass, "Cance&l", 326, kFooterY, 90, 28, {}, nullptr, 0, 0, 0, &T::rkGlassButton1},

      // "Recording"
      {kRecording, "CheckBox2", Kind::Check, "Show count&down before starting screen recording", kLabelX, R(0), 380, kH, &V::RecVideoShowCountdown, nullptr, 0, 0, 0, &T::CheckBox2},
      {kRecording, "Label14", Kind::Label, "Video encoding speed &preset:", kLabelX, R(1), 180, kH, {}, nullptr, 0, 0, 0, &T::Label14},
      {kRecording, "ComboBox5", Kind::List, "", kFieldX, R(1), kFieldW, kDropHeight, &V::RecVideoPreset, &kPresetItems, 0, 0, 0, &T::ComboBox5},
      {kRecording, "Label13", Kind::Label, "Video &quality:", kLabelX, R(2), 180, kH, {}, nullptr, 0, 0, 0, &T::Label13},
      {kRecording, "ComboBox4", Kind::List, "", kFieldX, R(2), kFieldW, kDropHeight, &V::RecVideoQuality, &kQualityItems, 0, 0, 0, &T::ComboBox4},
      {kRecording, "Label17", Kind::Label, "&FPS:", kLabelX, R(3), 180, kH, {}, nullptr, 0, 0, 0, &T::Label17},
      {kRecording, "ComboBox7", Kind::List, "", kFieldX, R(3), 80, kDropHeight, &V::RecVideoFPS, &kFpsItems, 0, 0, 0, &T::ComboBox7},
      {kRecording, "CheckBox3", Kind::Check, "&Record audio from:", kLabelX, R(4), 180, kH, &V::RecAudio, nullptr, 0, 0, 0, &T::CheckBox3},
      {kRecording, "ComboBoxAudioSource", Kind::AudioSource, "", kFieldX, R(4), kFieldW, kDropHeight, &V::RecAudioSourceID, nullptr, 0, 0, 0, &T::ComboBoxAudioSource},
      {kRecording, "Label15", Kind::Label, "Audio &codec:", kLabelX + 18, R(5), 160, kH, {}, nullptr, 0, 0, 0, &T::Label15},
      {kRecording, "ComboBox6", Kind::List, "", kFieldX, R(5), 80, kDropHeight, &V::RecAudioCodec, &kAudioCodecItems, 0, 0, 0, &T::ComboBox6},
      {kRecording, "CheckBox8", Kind::Check, "Improve audio-video &sync", kLabelX + 18, R(6), 196, kH, &V::RecAudioFixSync, nullptr, 0, 0, BS_LEFTTEXT, &T::CheckBox8},
      {kRecording, "CheckBoxMicMix", Kind::Check, "Also record the &microphone", kLabelX, R(7), 182, kH, &V::RecMicMix, nullptr, 0, 0, 0, &T::CheckBoxMicMix},
      {kRecording, "ComboBoxMicDevice", Kind::Microphone, "", kFieldX, R(7), kFieldW, kDropHeight, &V::RecMicMixDevice, nullptr, 0, 0, 0, &T::ComboBoxMicDevice},
      {kRecording, "LabelDesktopLevel", Kind::Label, "Des&ktop level (%):", kLabelX + 18, R(8), 112, kH, {}, nullptr, 0, 0, 0, &T::LabelDesktopLevel},
      {kRecording, "EditDesktopLevel", Kind::Spin, "", kLabelX + 132, R(8), 50, kH, &V::RecDesktopLevel, nullptr, kMixLevelMin, kMixLevelMax, 0, &T::EditDesktopLevel},
      {kRecording, "LabelMicLevel", Kind::Label, "Microphone le&vel (%):", kFieldX, R(8), 130, kH, {}, nullptr, 0, 0, 0, &T::LabelMicLevel},
      {kRecording, "EditMicLevel", Kind::Spin, "", kFieldX + 134, R(8), 50, kH, &V::RecMicLevel, nullptr, kMixLevelMin, kMixLevelMax, 0, &T::EditMicLevel},
      {kRecording, "Label20", Kind::Label, "File&name:", kLabelX, R(9), 180, kH, {}, nullptr, 0, 0, 0, &T::Label20},
      {kRecording, "ComboBox9", Kind::EditList, "", kFieldX, R(9), kFieldW - 28, kDropHeight, &V::RecFileTemplate, &kRecTemplateItems, 0, 0, 0, &T::ComboBox9},
      {kRecording, "helpbut", Kind::Button, "?", kFieldX + kFieldW - 24, R(9), kSmallW, kH, {}, nullptr, 0, 0, 0, &T::helpbut},
      {kRecording, "Label16", Kind::Label, "Recordings f&older:", kLabelX, R(10), 180, kH, {}, nullptr, 0, 0, 0, &T::Label16},
      {kRecording, "JvDirectoryEdit1", Kind::Folder, "", kFieldX, R(10), kFieldW - 28, kH, &V::RecordingVideoFolder, nullptr, 0, 0, 0, &T::JvDirectoryEdit1},
      {kRecording, "JvDirectoryEdit1Button", Kind::Button, "...", kFieldX + kFieldW - 24, R(10), kSmallW, kH, {}, nullptr, 0, 0, 0, &T::JvDirectoryEdit1Button},
      {kRecording, "rkGlassButton3", Kind::Glass, "Recording &Tips", kLabelX, R(11) + 6, 150, 28, {}, nullptr, 0, 0, 0, &T::rkGlassButton3},
      {kRecording, "rkGlassButton2", Kind::Glass, "R&eset to default settings", kFieldX, R(11) + 6, kFieldW, 28, {}, nullptr, 0, 0, 0, &T::rkGlassButton2},

      // "Effects"
      {kEffects, "CheckBox1", Kind::Check, "Record &mouse cursor movement", kLabelX, R(0), 380, kH, &V::RecVideoMouse, nullptr, 0, 0, 0, &T::CheckBox1},
      {kEffects, "CheckBox9", Kind::Check, "&Highlight mouse cursor", kLabelX, R(1), 380, kH, &V::RecVideoMouseHL, nullptr, 0, 0, 0, &T::CheckBox9},
      {kEffects, "Label28", Kind::Label, "Highligh c&olor:", kLabelX + 18, R(2), 160, kH, {}, nullptr, 0, 0, 0, &T::Label28},
      {kEffects, "JvColorComboBox3", Kind::Color, "", kFieldX, R(2), 150, kDropHeight, &V::RecVideoMouseHLColor, nullptr, 0, 0, 0, &T::JvColorComboBox3},
      {kEffects, "Label29", Kind::Label, "&Transparency:", kLabelX + 18, R(3), 160, kH, {}, nullptr, 0, 0, 0, &T::Label29},
      {kEffects, "ComboBox12", Kind::List, "", kFieldX, R(3), 150, kDropHeight, &V::RecVideoMouseHLTransparency, &kTransparencyItems, 0, 0, 0, &T::ComboBox12},
      {kEffects, "CheckBox10", Kind::Check, "&Play a sound on mouse click:", kLabelX, R(4), 182, kH, &V::RecVideoMouseSound, nullptr, 0, 0, 0, &T::CheckBox10},
      {kEffects, "ComboBox13", Kind::List, "", kFieldX, R(4), 150, kDropHeight, &V::RecVideoMouseSoundID, &kClickSoundItems, 0, 0, 0, &T::ComboBox13},
      {kEffects, "SpeedButton2", Kind::Button, "", kFieldX + 156, R(4), kSmallW, kH, {}, nullptr, 0, 0, BS_OWNERDRAW, &T::SpeedButton2},

      // "Screenshot"
      {kScreenshot, "CheckBox6", Kind::Check, "Show &mouse in screenshot", kLabelX, R(0), 380, kH, &V::SnaphotMouse, nullptr, 0, 0, 0, &T::CheckBox6},
      {kScreenshot, "Label22", Kind::Label, "Screenshot file &format:", kLabelX, R(1), 180, kH, {}, nullptr, 0, 0, 0, &T::Label22},
      {kScreenshot, "ComboBox11", Kind::List, "", kFieldX, R(1), 80, kDropHeight, &V::SnapshotFileType, &kSnapshotTypeItems, 0, 0, 0, &T::ComboBox11},
      {kScreenshot, "Label21", Kind::Label, "File&name:", kLabelX, R(2), 180, kH, {}, nullptr, 0, 0, 0, &T::Label21},
      {kScreenshot, "ComboBox10", Kind::EditList, "", kFieldX, R(2), kFieldW - 28, kDropHeight, &V::SnapshotFileTemplate, &kSnapTemplateItems, 0, 0, 0, &T::ComboBox10},
      {kScreenshot, "SpeedButton1", Kind::Button, "?", kFieldX + kFieldW - 24, R(2), kSmallW, kH, {}, nullptr, 0, 0, 0, &T::SpeedButton1},
      {kScreenshot, "Label23", Kind::Label, "Screenshots f&older:", kLabelX, R(3), 180, kH, {}, nullptr, 0, 0, 0, &T::Label23},
      {kScreenshot, "JvDirectoryEdit2", Kind::Folder, "", kFieldX, R(3), kFieldW - 28, kH, &V::SnapshotFolder, nullptr, 0, 0, 0, &T::JvDirectoryEdit2},
      {kScreenshot, "JvDirectoryEdit2Button", Kind::Button, "...", kFieldX + kFieldW - 24, R(3), kSmallW, kH, {}, nullptr, 0, 0, 0, &T::JvDirectoryEdit2Button},

      // "Watermark"
      {kWatermark, "Label4", Kind::Label, "&Watermark type for recordings:", kLabelX, R(0), 180, kH, {}, nullptr, 0, 0, 0, &T::Label4},
      {kWatermark, "ComboBox3", Kind::List, "", kFieldX, R(0), kFieldW, kDropHeight, &V::WMType, &kWatermarkTypeItems, 0, 0, 0, &T::ComboBox3},
      {kWatermark, "Label1", Kind::Label, "Watermark position", kLabelX, R(1) + 4, 380, kH, {}, nullptr, 0, 0, SS_NOPREFIX, &T::Label1},
      {kWatermark, "Label2", Kind::Label, "&Vertical:", kLabelX + 18, R(2) + 4, 68, kH, {}, nullptr, 0, 0, 0, &T::Label2},
      {kWatermark, "ComboBox1", Kind::List, "", 100, R(2) + 4, 88, kDropHeight, &V::WMY, &kVerticalItems, 0, 0, 0, &T::ComboBox1},
      {kWatermark, "Label3", Kind::Label, "H&orizontal:", kFieldX + 8, R(2) + 4, 78, kH, {}, nullptr, 0, 0, 0, &T::Label3},
      {kWatermark, "ComboBox2", Kind::List, "", kFieldX + 88, R(2) + 4, 88, kDropHeight, &V::WMX, &kHorizontalItems, 0, 0, 0, &T::ComboBox2},
      {kWmText, "Label24", Kind::Label, "Watermark &Text:", kLabelX, S(0), 180, kH, {}, nullptr, 0, 0, 0, &T::Label24},
      {kWmText, "Edit1", Kind::Text, "", kFieldX, S(0), kFieldW, kH, &V::WMText, nullptr, 0, 0, 0, &T::Edit1},
      {kWmText, "Label25", Kind::Label, "Font &Name:", kLabelX, S(1), 180, kH, {}, nullptr, 0, 0, 0, &T::Label25},
      {kWmText, "JvFontComboBox1", Kind::Font, "", kFieldX, S(1), kFieldW, kDropHeight, &V::WMTextFont, nullptr, 0, 0, 0, &T::JvFontComboBox1},
      {kWmText, "Label26", Kind::Label, "Si&ze:", kLabelX, S(2), 180, kH, {}, nullptr, 0, 0, 0, &T::Label26},
      {kWmText, "JvSpinEdit1", Kind::Spin, "", kFieldX, S(2), 50, kH, &V::WMTextSize, nullptr, kWatermarkSizeMin, kWatermarkSizeMax, 0, &T::JvSpinEdit1},
      {kWmText, "Label27", Kind::Label, "Te&xt color:", kLabelX, S(3), 180, kH, {}, nullptr, 0, 0, 0, &T::Label27},
      {kWmText, "JvColorComboBox1", Kind::Color, "", kFieldX, S(3), 150, kDropHeight, &V::WMTextColor, nullptr, 0, 0, 0, &T::JvColorComboBox1},
      {kWmText, "CheckBox7", Kind::Check, "&Background color:", kLabelX, S(4), 180, kH, &V::WMTextBgColorUse, nullptr, 0, 0, 0, &T::CheckBox7},
      {kWmText, "JvColorComboBox2", Kind::Color, "", kFieldX, S(4), 150, kDropHeight, &V::WMTextBgColor, nullptr, 0, 0, 0, &T::JvColorComboBox2},
      {kWmImage, "Label5", Kind::Label, "Watermark &image file:", kLabelX, S(0), 180, kH, {}, nullptr, 0, 0, 0, &T::Label5},
      {kWmImage, "JvFilenameEdit1", Kind::File, "", kFieldX, S(0), kFieldW - 28, kH, &V::WMPicture, nullptr, 0, 0, 0, &T::JvFilenameEdit1},
      {kWmImage, "JvFilenameEdit1Button", Kind::Button, "...", kFieldX + kFieldW - 24, S(0), kSmallW, kH, {}, nullptr, 0, 0, 0, &T::JvFilenameEdit1Button},

      // "Hotkeys"
      {kHotkeys, "Label6", Kind::Label, "F&ullscreen recording:", kLabelX, R(0), 180, kH, {}, nullptr, 0, 0, 0, &T::Label6},
      {kHotkeys, "JvHotKey1", Kind::Hotkey, "", kFieldX, R(0), kFieldW, kH, &V::KeyRF, nullptr, 0, 0, 0, &T::JvHotKey1},
      {kHotkeys, "Label7", Kind::Label, "S&elected area recording:", kLabelX, R(1), 180, kH, {}, nullptr, 0, 0, 0, &T::Label7},
      {kHotkeys, "JvHotKey2", Kind::Hotkey, "", kFieldX, R(1), kFieldW, kH, &V::KeyRA, nullptr, 0, 0, 0, &T::JvHotKey2},
      {kHotkeys, "Label8", Kind::Label, "Selected &window recording:", kLabelX, R(2), 180, kH, {}, nullptr, 0, 0, 0, &T::Label8},
      {kHotkeys, "JvHotKey3", Kind::Hotkey, "", kFieldX, R(2), kFieldW, kH, &V::KeyRW, nullptr, 0, 0, 0, &T::JvHotKey3},
      {kHotkeys, "Label12", Kind::Label, "&Stop screen recording:", kLabelX, R(3), 180, kH, {}, nullptr, 0, 0, 0, &T::Label12},
      {kHotkeys, "JvHotKey7", Kind::Hotkey, "", kFieldX, R(3), kFieldW, kH, &V::KeyRS, nullptr, 0, 0, 0, &T::JvHotKey7},
      {kHotkeys, "Label30", Kind::Label, "&Pause or resume recording:", kLabelX, R(4), 180, kH, {}, nullptr, 0, 0, 0, &T::Label30},
      {kHotkeys, "JvHotKey8", Kind::Hotkey, "", kFieldX, R(4), kFieldW, kH, &V::KeyRP, nullptr, 0, 0, 0, &T::JvHotKey8},
      {kHotkeys, "Label9", Kind::Label, "&Fullscreen screenshot:", kLabelX, R(5), 180, kH, {}, nullptr, 0, 0, 0, &T::Label9},
      {kHotkeys, "JvHotKey4", Kind::Hotkey, "", kFieldX, R(5), kFieldW, kH, &V::KeySF, nullptr, 0, 0, 0, &T::JvHotKey4},
      {kHotkeys, "Label10", Kind::Label, "Selected a&rea screenshot:", kLabelX, R(6), 180, kH, {}, nullptr, 0, 0, 0, &T::Label10},
      {kHotkeys, "JvHotKey5", Kind::Hotkey, "", kFieldX, R(6), kFieldW, kH, &V::KeySA, nullptr, 0, 0, 0, &T::JvHotKey5},
      {kHotkeys, "Label11", Kind::Label, "Selected wi&ndow screenshot:", kLabelX, R(7), 180, kH, {}, nullptr, 0, 0, 0, &T::Label11},
      {kHotkeys, "JvHotKey6", Kind::Hotkey, "", kFieldX, R(7), kFieldW, kH, &V::KeySW, nullptr, 0, 0, 0, &T::JvHotKey6},
      {kHotkeys, "HotkeyNote", Kind::Note, "", kLabelX, R(8) + 6, 390, 60, {}, nullptr, 0, 0, 0, &T::HotkeyNote},

      // "Program"
      {kProgram, "CheckBox4", Kind::Check, "Launch Screen Recorder on &Windows startup in systray", kLabelX, R(0), 390, kH, &V::AutoStart, nullptr, 0, 0, 0, &T::CheckBox4},
      {kProgram, "CheckBox5", Kind::Check, "After screen recording, open recorded file in &Video Editor", kLabelX, R(1), 390, kH, &V::ShowVideoEditor, nullptr, 0, 0, 0, &T::CheckBox5},
      {kProgram, "CheckBox12", Kind::Check, "Show &Magnifier when selecting the capture area", kLabelX, R(2), 390, kH, &V::ShowMagnifier, nullptr, 0, 0, 0, &T::CheckBox12},
      {kProgram, "Label18", Kind::Label, "&Interface Language :", kLabelX, R(3) + 10, 180, kH, {}, nullptr, 0, 0, 0, &T::Label18},
      {kProgram, "lang_combo", Kind::Choice, "", kFieldX, R(3) + 10, 150, kDropHeight, &V::Language, nullptr, 0, 0, 0, &T::lang_combo},
      {kProgram, "CheckBox11", Kind::Check, "Use S&kin:", kLabelX, R(4) + 10, 180, kH, &V::UseSkin, nullptr, 0, 0, 0, &T::CheckBox11},
      {kProgram, "cbxVclStyles", Kind::Choice, "", kFieldX, R(4) + 10, 150, kDropHeight, &V::SkinName, nullptr, 0, 0, CBS_SORT, &T::cbxVclStyles, &T::FillSkins},
      {kProgram, "JvHotLink4", Kind::Link, "If you want to help us with translation in your language, please click here", kLabelX, R(8), 390, 34, {}, nullptr, 0, 0, 0, &T::JvHotLink4},
  };
  return rows;
}

template <typename M>
M Member(const Row& r) {
  // The row's value holds one kind of member pointer or none. Asking for a kind it does not hold
  // gives null, so callers can try the kinds one after the other and let the one that fits act;
  // labels and buttons fit none.
  const M* m = std::get_if<M>(&r.value);
  return m ? *m : nullptr;
}

std::string ClassOf(HWND h) {
  // The buffer starts zeroed, so a null window, for instance when nothing has the focus, gives an
  // empty name that matches no class.
  wchar_t buf[64] = {};
  GetClassNameW(h, buf, 64);
  return Narrow(buf);
}

// The caption's mnemonic letter, lower case, or 0 ("&&" is a plain "&").
wchar_t MnemonicOf(const std::wstring& text) {
  // The bound stops one short of the end, so a single "&" as the last character is no mnemonic.
  // "Cance&l" gives "l".
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      // Steps over the second "&" as well, or it would be taken for a mark of its own: in "A &&
      // &B" the result is "b".
      ++i;
      continue;
    }
    return static_cast<wchar_t>(towlower(text[i + 1]));
  }
  return 0;
}

// A caption as it reads, without its mnemonic mark.
std::string WithoutMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the mark and copies whatever follows it, so "F&ullscreen" becomes "Fullscreen" and
    // "&&" becomes "&". An "&" at the very end has nothing to mark and is kept.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Handed out by reference, because Apply replaces the list; FillFonts merely reads it.
std::vector<std::string>& RecentFonts() {
  static std::vector<std::string> recent;  // for the run, as the font list's own memory
  return recent;
}

using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// The frame around a client rectangle at `dpi` (the system's when the call is missing).
void AdjustFrame(RECT* r, DWORD style, DWORD ex, int dpi) {
  // Looked up at run time, because older Windows versions lack this function and a direct import
  // would keep the program from starting there. The static keeps the result of the first lookup,
  // also when it is null.
  static const auto adjust = reinterpret_cast<AdjustForDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (!adjust || !adjust(r, style, FALSE, ex, static_cast<UINT>(dpi))) AdjustWindowRectEx(r, style, FALSE, ex);
}

// Used both to create the window and to compute its frame; the two must agree, or the client area
// misses its design size. WS_CLIPCHILDREN keeps the background painting off the controls.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// WS_EX_APPWINDOW gives the dialog a taskbar button of its own although it has an owner.
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;

}  // namespace

TSettingsForm::TSettingsForm(AppState& state, SettingsHost& host) : state_(state), host_(host) {}

bool TSettingsForm::Create(HWND owner) {
  // Centred on the work area of the panel's monitor; created there first, so the window has
  // that monitor's density before its controls are built.
  MONITORINFO mi{};
  // The call fails unless the size is filled in beforehand.
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT work = mi.rcWork;
  const std::string caption = std::string(kProgramTitle) + " - " + host_.Translate("Settings");
  // The window starts as one pixel in the corner of the work area; its real size is computed
  // below, once Scale and Dpi can answer for this monitor.
  if (!CreateForm(kSettingsFormClass, Widen(caption), kStyle, kExStyle, work.left, work.top, 1, 1, owner,
                  reinterpret_cast<HICON>(GetClassLongPtrW(owner, GCLP_HICON))))
    return false;
  // The design size is that of the client area, so the caption and borders are added before the
  // window is sized and centred.
  RECT r{0, 0, Scale(kClientW), Scale(kClientH)};
  AdjustFrame(&r, kStyle, kExStyle, Dpi());
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = std::max<int>(work.left, work.left + (work.right - work.left - w) / 2);
  // A window taller than the work area is put at its upper edge, so the caption stays in reach:
  // for a work area from 0 to 500 and a height of 530, centring gives -15, which is raised to 0.
  // The left edge is treated in the same way.
  const int y = std::max<int>(work.top, work.top + (work.bottom - work.top - h) / 2);
  SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

void TSettingsForm::CreateFonts() {
  // Replaces the handles inside the font members, while placed_ points at the members themselves.
  // Relayout can thus call this again and then send each control its new font through the same
  // pointer. Until that is done, controls still refer to the replaced fonts.
  font_.reset(MakeFont(Scale(11), FW_NORMAL, L"Tahoma"));
  boldFont_.reset(MakeFont(Scale(11), FW_BOLD, L"Tahoma"));
  titleFont_.reset(MakeFont(Scale(19), FW_BOLD, L"Tahoma"));
  buttonFont_.reset(MakeFont(Scale(14), FW_NORMAL, L"Calibri"));
  smallFont_.reset(MakeFont(Scale(10), FW_NORMAL, L"Tahoma"));
  linkFont_.reset(MakeFont(Scale(11), FW_NORMAL, L"Tahoma", true));
}

void TSettingsForm::OnCreate() {
  // The order of this method is fixed. Owner-drawn lists are measured with font_ while
  // CreateControls makes them, SetHint does nothing as long as there is no tooltip window, and
  // FormCreate writes into controls that must exist by then.
  CreateFonts();
  pageBrush_.reset(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0,
                             0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Setting a maximum width also turns on multi-line tips; without it the line breaks in the hint
  // texts would have no effect.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(480));
  CreateControls();
  FormCreate();
}

HWND TSettingsForm::ParentWindow(Parent p) const {
  // Tested before the comparison below, so the form's own value may lie anywhere in the
  // enumeration.
  if (p == kForm) return hwnd_;
  // Values from kWmText upwards mean the options pages nested in the Watermark tab, counted from
  // 0: kWmText itself is page 0 of PageControl2.
  if (p >= kWmText) return PageControl2.Page(p - kWmText);
  return PageControl1.Page(p);
}

void TSettingsForm::CreateControls() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  // Well above IDOK and IDCANCEL, 1 and 2, which HandleMessage treats as Enter and Esc. A control
  // with one of those identifiers would apply or cancel the dialog.
  int nextId = 1000;

  HeaderLabel = AddControl("HeaderLabel", Label3D::Create(hwnd_, "Screen Recorder Settings", Scale(16), Scale(14),
                                                          Scale(kClientW - 32), Scale(38), LabelAlign::Left));
  Label3D::SetFont(HeaderLabel, static_cast<HFONT>(titleFont_.get()));
  // Recorded without a row and without a font: Relayout then moves the label and leaves its font
  // to Label3D, and ReadingOrder passes over it. The rectangle is given by its edges, so 16 to 410
  // is the width of 394 used above.
  placed_.push_back({HeaderLabel, nullptr, {16, 14, kClientW - 16, 52}, nullptr});

  // The pages first: the tab strip leads the tab order.
  RECT pcRect{Scale(6), Scale(kHeaderH + 4), Scale(kClientW - 6), Scale(kClientH - kFooterH - 4)};
  PageControl1.Create(hwnd_, pcRect, kTabCaptions, 0, static_cast<HFONT>(font_.get()));
  AddUncaptionedControl("PageControl1", PageControl1.Tabs());
  for (int i = 0; i < PageControl1.Count(); ++i) {
    PageControl* pc = &PageControl1;
    // The sheet's caption is read and set through the page control. The lambda copies the index,
    // so each sheet keeps its own after the loop has moved on; the pointer is to a member and
    // stays good as long as the form.
    AddComponent({"TabSheet" + std::to_string(i + 1), PageControl1.Page(i), [pc, i] { return pc->Caption(i); },
                  [pc, i](const std::string& s) { pc->SetCaption(i, s); }});
  }
  RECT pageRect;
  // Can be asked only now, because the page gets its size when PageControl1 is created.
  // PageControl2 takes the rest of this page from design height 91 + 10 = 101 downwards.
  GetClientRect(PageControl1.Page(kWatermark), &pageRect);
  PageControl2.Create(PageControl1.Page(kWatermark), {0, Scale(R(3) + 10), pageRect.right, pageRect.bottom}, {}, 3,
                      static_cast<HFONT>(font_.get()));
  AddUncaptionedControl("PageControl2", PageControl2.Page(0));

  for (const Row& row : Rows()) {
    // Positions in a row are relative to this window, so moving a row to another page also changes
    // what its coordinates refer to.
    HWND parent = ParentWindow(row.parent);
    const int x = Scale(row.x), y = Scale(row.y), w = Scale(row.w), h = Scale(row.h);
    // Creates a standard control at the row's scaled rectangle and uses up one identifier. Kinds
    // with a window class of their own do not come through here.
    auto make = [&](const wchar_t* cls, const std::string& text, DWORD style, DWORD ex = 0) {
      return CreateWindowExW(ex, cls, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++)), inst, nullptr);
    };
    auto combo = [&](DWORD kind) {
      HWND c = make(L"COMBOBOX", "", kind | WS_TABSTOP | WS_VSCROLL | row.style);
      // Rows without fixed items stay empty at this point; their lists are filled when the values
      // are loaded or when the dialog is shown.
      if (row.items) AddItems(c, *row.items);
      return c;
    };
    HWND c = nullptr;
    // Set for controls whose text is a fixed caption. It decides below between AddControl and
    // AddUncaptionedControl, so that fields holding user data or computed text are not registered
    // as captions.
    bool captioned = false;
    UniqueGdiObject* font = &font_;
    switch (row.kind) {
      case Kind::Label: c = make(L"STATIC", row.caption, SS_LEFT | SS_CENTERIMAGE | row.style), captioned = true; break;
      // A note whose text is built at run time is no caption: translation leaves it alone.
      case Kind::Note: c = make(L"STATIC", row.caption, SS_LEFT | SS_NOPREFIX), captioned = *row.caption != '\0'; break;
      case Kind::Link: c = make(L"STATIC", row.caption, SS_LEFT | SS_NOTIFY | SS_NOPREFIX), captioned = true; break;
      case Kind::Check: c = make(L"BUTTON", row.caption, BS_AUTOCHECKBOX | WS_TABSTOP | row.style), captioned = true; break;
      case Kind::Button: c = make(L"BUTTON", row.caption, BS_PUSHBUTTON | WS_TABSTOP | row.style), captioned = true; break;
      case Kind::List: c = combo(CBS_DROPDOWNLIST); break;
      case Kind::Choice:
      case Kind::Microphone: c = combo(CBS_DROPDOWNLIST); break;
      case Kind::EditList: c = combo(CBS_DROPDOWN | CBS_AUTOHSCROLL); break;
      case Kind::AudioSource:
      // CBS_HASSTRINGS makes the list keep its strings although this form draws it, so ItemText
      // and text searches go on working. The audio list depends on that: its items are "name=ID"
      // and only the name is drawn.
      case Kind::Font: c = combo(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS); break;
      case Kind::Color:
        c = ColorCombo::Create(parent, x, y, w, h);
        // ColorCombo creates the window itself, so the identifier is given afterwards.
        SetWindowLongPtrW(c, GWLP_ID, nextId++);
        break;
      case Kind::Text: c = make(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE); break;
      case Kind::Folder:
      case Kind::File: c = make(L"EDIT", "", ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, WS_EX_CLIENTEDGE); break;
      case Kind::Spin: {
        c = make(L"EDIT", std::to_string(row.min), ES_NUMBER | WS_TABSTOP, WS_EX_CLIENTEDGE);
        // Created without a size: attaching it to its field with UDM_SETBUDDY places it inside the
        // field's right edge. UDS_SETBUDDYINT then writes each new position into the field as
        // text.
        HWND arrows = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                                      WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                                      0, 0, 0, 0, parent, nullptr, inst, nullptr);
        SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(c), 0);
        SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(row.min), row.max);
        // Allows as many characters as the maximum has digits, so a maximum of 200 would allow
        // three. A number of that length can still be too large, which ControlValues handles.
        SendMessageW(c, EM_SETLIMITTEXT, std::to_string(row.max).size(), 0);
        // The arrows are a separate window outside the table. This pairing is how loading,
        // enabling and relayout find the arrows that belong to a field.
        buddies_.push_back({arrows, c});
        break;
      }
      case Kind::Hotkey:
        c = HotKeyEdit::Create(parent, x, y, w, h, [](uint16_t code) { return KeyText(code); });
        SetWindowLongPtrW(c, GWLP_ID, nextId++);
        // A change that was accepted makes an earlier refusal obsolete, so its text goes and all
        // fields are tested again. The field handle is copied into the lambda, as the local
        // variable is gone when it runs.
        HotKeyEdit::SetOnChange(c, [this, c] {
          ShowHotkeyRefusal(c, {});
          CheckHotkeys();
        });
        // The verdict is translated when a key is pressed, so it follows a language change made
        // while the dialog is open.
        HotKeyEdit::SetValidator(c, [this](uint16_t code, bool windowsKey) {
          return HotkeyVerdictText(CheckHotkey(SplitShortcut(code), windowsKey),
                                   [this](const std::string& s) { return host_.Translate(s); });
        });
        HotKeyEdit::SetOnRefused(c, [this, c](const std::string& why) { ShowHotkeyRefusal(c, why); });
        break;
      case Kind::Glass:
        c = GlassButton::Create(parent, row.caption, x, y, w, h);
        glassButtons_.push_back(c);
        captioned = true;
        // No WM_SETFONT for these: ApplyPalette hands them buttonFont_ as part of their style.
        font = nullptr;
        break;
    }
    if (row.kind == Kind::Hotkey) HotKeyEdit::SetFont(c, static_cast<HFONT>(font_.get()));
    // The one label that serves as a heading for the fields under it.
    if (std::string(row.name) == "Label1") font = &boldFont_;
    if (std::string(row.name) == "VersionLabel") {
      font = &smallFont_;
      // Its row has an empty caption, so the text put together here is not registered for
      // translation.
      SetText(c, std::string("Version ") + kProgramVersion + "\nKorvane Software");
    }
    if (row.kind == Kind::Link) font = &linkFont_;
    if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(font->get())), FALSE);
    if (captioned) AddControl(row.name, c);
    else AddUncaptionedControl(row.name, c);
    // Has to happen before the hints and click handlers below, which use these members. Members of
    // rows not yet reached are still unset inside this loop.
    if (row.field) this->*row.field = c;  // for the handlers that name it
    // Keeps the unscaled rectangle, from which Relayout computes every later size, and a pointer
    // to the font member instead of the handle, which changes with the density.
    placed_.push_back({c, &row, {row.x, row.y, row.x + row.w, row.y + row.h}, font});
  }
  // Lists the installed fonts with none chosen; LoadRows fills the list again with the stored name
  // in front.
  FillFonts("");

  // Hints.
  SetHint(ComboBox5, "Fast presets will reduce CPU usage and increase filesize\r\nSlow presets will increase CPU usage "
                     "and create smaller files");
  SetHint(ComboBox4, "Better qualities will use higher bitrates and create larger video files.\r\nOptimum quality is a "
                     "balance between video file size and video bitrate.\r\nLower qualities will produce smaller video "
                     "files using low bitrates.");
  SetHint(ComboBox7, "Use 30 FPS for recording videos [higer CPU usage and file size]\r\nFor desktop activity "
                     "recordings you can use lower FPS [lower CPU usage and file size]");
  SetHint(CheckBox3, "To record audio stream, enable this option.");
  SetHint(CheckBox8, "If you have audio video synchronization issues in the recorded file, enable this option");
  SetHint(helpbut, "Click here to get extra information");
  SetHint(SpeedButton1, "Click here to get extra information");
  SetHint(SpeedButton2, "Click to preview sound");
  SetHint(rkGlassButton3, "Click to check how to optimize your recording settings");
  SetHint(JvHotLink4, "Click to contact us");

  // Glass buttons report through these callbacks, so OnCommand has no branch for them.
  GlassButton::SetOnClick(savesettings_button, [this] { savesettings_buttonClick(); });
  GlassButton::SetOnClick(rkGlassButton1, [this] { rkGlassButton1Click(); });
  GlassButton::SetOnClick(rkGlassButton2, [this] { rkGlassButton2Click(); });
  GlassButton::SetOnClick(rkGlassButton3, [this] { rkGlassButton3Click(); });

  PageControl1.Select(0);
  // Page 2 has no rows and shows nothing. It stays up until ComboBox3Change picks the page that
  // fits the watermark type.
  PageControl2.Select(2);
  // Comes last, since it walks the glass buttons collected in the loop and colours the header
  // label.
  ApplyPalette();
}

// Another density: fonts anew, every control at its design rectangle scaled again.
void TSettingsForm::Relayout() {
  // Expects the new density to be set already. All sizes are taken from the design rectangles and
  // never from the present window sizes, so repeated moves between monitors do not add up rounding
  // errors.
  CreateFonts();
  // The same rectangle as in CreateControls; a change to one has to be made to the other.
  RECT pcRect{Scale(6), Scale(kHeaderH + 4), Scale(kClientW - 6), Scale(kClientH - kFooterH - 4)};
  PageControl1.SetBounds(pcRect, static_cast<HFONT>(font_.get()));
  RECT pageRect;
  // Read after SetBounds, because the nested control has to fit the page's new size.
  GetClientRect(PageControl1.Page(kWatermark), &pageRect);
  PageControl2.SetBounds({0, Scale(R(3) + 10), pageRect.right, pageRect.bottom}, nullptr);
  Label3D::SetFont(HeaderLabel, static_cast<HFONT>(titleFont_.get()));
  HDC dc = GetDC(hwnd_);
  TEXTMETRICW tm{};
  {
    // The inner braces end the selection before ReleaseDC, so the context goes back with its
    // former font.
    SelectObjectScope sf(dc, font_.get());
    GetTextMetricsW(dc, &tm);
  }
  ReleaseDC(hwnd_, dc);
  for (const Placed& p : placed_) {
    const RECT& d = p.design;
    SetWindowPos(p.hwnd, nullptr, Scale(d.left), Scale(d.top), Scale(d.right - d.left), Scale(d.bottom - d.top),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (p.font) SendMessageW(p.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(p.font->get())), TRUE);
    // The header label has no row and needs nothing beyond its position here.
    if (!p.row) continue;
    if (p.row->kind == Kind::Hotkey) HotKeyEdit::SetFont(p.hwnd, static_cast<HFONT>(font_.get()));
    if (p.row->kind == Kind::AudioSource || p.row->kind == Kind::Font || p.row->kind == Kind::Color) {
      // Owner-drawn lists keep the item height they measured at creation unless told.
      SendMessageW(p.hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), tm.tmHeight + 2);
      // The line above, with -1, sets the height of the closed field, and this one that of the
      // items in the list.
      SendMessageW(p.hwnd, CB_SETITEMHEIGHT, 0, tm.tmHeight + 2);
    }
  }
  // Each field has just been resized to its full design width. Attaching the arrows again makes
  // them take their place at its right edge anew.
  for (const auto& [arrows, field] : buddies_) SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(field), 0);
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(480));
  ApplyPalette();
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TSettingsForm::SetHint(HWND control, const std::string& text) {
  // Both handles may be null: rows are created one by one, and the tooltip window may have failed.
  // The hint is then left out.
  if (!tooltip_ || !control) return;
  std::wstring w = Widen(text);
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  // TTF_IDISHWND says that uId is a window and not a number. With TTF_SUBCLASS the tooltip watches
  // that window's mouse messages itself, so the form need not relay them.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.lpszText = w.data();
  // With a null text pointer the query just reports whether the control is registered and copies
  // no text. The handlers set hints again and again, and this check turns those later calls into
  // text updates in place of second registrations.
  TTTOOLINFOW probe = ti;
  probe.lpszText = nullptr;
  const bool known = SendMessageW(tooltip_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&probe)) != 0;
  SendMessageW(tooltip_, known ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

std::string TSettingsForm::DocumentsProductFolderNow() const {
  std::string docs;
  // Asked again at each call and not kept. When the Documents folder cannot be found, a null
  // pointer says so, and the executable's folder is passed in both cases.
  const bool have = DocumentsFolder(&docs);
  return DocumentsProductFolder(state_.ExeFolder, have ? &docs : nullptr);
}

void TSettingsForm::ApplyPalette() {
  // The name is read from the store, so whoever changes the skin has to write the option first and
  // call this afterwards, as CheckBox11Click and cbxVclStylesChange do.
  palette_ = &SkinByName(ChosenSkinName(*state_.Store));
  headerBrush_.reset(CreateSolidBrush(palette_->window));
  Label3D::SetColors(HeaderLabel, RGB(255, 255, 255), palette_->window);
  // A copy that differs in the window colour alone, for the two glass buttons that sit on the
  // Recording page and not on the coloured footer. It is a member, since the buttons are given its
  // address.
  pagePalette_ = *palette_;
  pagePalette_.window = GetSysColor(COLOR_BTNFACE);
  for (HWND b : glassButtons_) {
    GlassButtonStyle st;
    st.font = static_cast<HFONT>(buttonFont_.get());
    st.imageOffset = 0;
    GlassButton::SetStyle(b, st);
    const bool onPage = b == rkGlassButton2 || b == rkGlassButton3;
    GlassButton::SetPalette(b, onPage ? &pagePalette_ : palette_);
  }
  // Asks for the background as well, because header, footer and accent line are painted in
  // WM_ERASEBKGND.
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// Recently used names on top (drawn with a line under them), then every font, sorted.
void TSettingsForm::FillFonts(const std::string& chosen) {
  HWND c = JvFontComboBox1;
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  // Works out the list as it would be after using the chosen font, but does not store it; the
  // remembered list changes when the user applies the dialog.
  const std::vector<std::string> recent = RecentFontsAfterUse(RecentFonts(), chosen);
  for (const auto& name : recent) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
  // WM_DRAWITEM draws the dividing line under the item with this count less one. The full list
  // follows from here on, so a recent font appears a second time at its sorted place.
  recentFontCount_ = static_cast<int>(recent.size());
  for (const auto& f : TrueTypeFontNames()) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
  // The chosen name is the first of the recent ones, installed or not.
  SetSel(c, chosen.empty() ? -1 : 0);
}

void TSettingsForm::FillSkins() {
  // Emptied first, because LoadRows calls this through the row's fill pointer before it looks for
  // the stored name, and a second call would double the entries.
  SendMessageW(cbxVclStyles, CB_RESETCONTENT, 0, 0);
  for (const auto& name : SkinNames())
    if (name != "Windows") SendMessageW(cbxVclStyles, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
}

// ---------------------------------------------------------------------------------------
// Loading and saving: once over the table.

HWND TSettingsForm::ControlOf(const Row& row) const {
  // Compares addresses and not contents, so the row must be an element of Rows() itself; a copy
  // finds nothing and gives null.
  for (const Placed& p : placed_)
    if (p.row == &row) return p.hwnd;
  return nullptr;
}

void TSettingsForm::LoadRows(const SettingsDialogValues& v, bool recordingPageOnly) {
  for (const Row& row : Rows()) {
    // With the flag set, the other pages keep what the user has entered there but not yet applied.
    if (recordingPageOnly && row.parent != kRecording) continue;
    HWND c = ControlOf(row);
    // A row holds at most one kind of member pointer, so at most one of these four tests succeeds;
    // rows without a value pass through untouched.
    if (auto m = Member<bool V::*>(row)) SetChecked(c, v.*m);
    if (auto m = Member<uint16_t V::*>(row)) HotKeyEdit::SetCode(c, v.*m);
    if (auto m = Member<int32_t V::*>(row)) {
      // For an ordinary list the stored number is the item's index, so the order of the fixed
      // items must stay in step with the stored values.
      if (row.kind == Kind::List) SetSel(c, v.*m);
      else if (row.kind == Kind::Color) ColorCombo::SetColor(c, static_cast<COLORREF>(v.*m));
      else if (row.kind == Kind::Spin)
        for (const auto& [arrows, field] : buddies_)
          if (field == c) SendMessageW(arrows, UDM_SETPOS32, 0, std::clamp(v.*m, row.min, row.max));
    }
    if (auto m = Member<std::string V::*>(row)) {
      if (row.kind == Kind::Choice) {
        // Filled before the search, or there would be nothing to find. The language list has no
        // fill function and is still empty here; FormShow fills it and selects its item.
        if (row.fill) (this->*row.fill)();
        // The -1 starts the search at the first item, and the comparison ignores case. A name that
        // is not in the list leaves the list without a selection.
        const LRESULT i = SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(Widen(v.*m).c_str()));
        SetSel(c, i == CB_ERR ? -1 : static_cast<int>(i));
      } else if (row.kind == Kind::Font) {
        FillFonts(v.*m);
      } else if (row.kind == Kind::AudioSource) {
        // A failure in here must not stop the loop, or the rows after this one would keep their
        // initial state.
        try {
          PopulateAudioSources();
        } catch (...) {
        }
      } else if (row.kind == Kind::Microphone) {
        // Reads the audio source list, which the earlier AudioSource row has just filled.
        PopulateMicrophones(v.*m);
      } else {
        SetText(c, v.*m);
      }
    }
  }
}

// What a change of those controls would do: enabled states and hints.
void TSettingsForm::RunLoadHandlers(bool recordingPageOnly) {
  // Setting controls by message does not notify the form, so what a user's change would trigger is
  // called by hand. CheckBox3Click also covers the microphone controls through
  // CheckBoxMicMixClick.
  CheckBox3Click();
  ComboBox9Change();
  JvDirectoryEdit1Change();
  // After a reset of the Recording page the handlers of the other pages have nothing new to react
  // to.
  if (recordingPageOnly) return;
  CheckBox9Click();
  CheckBox10Click();
  ComboBox10Change();
  JvDirectoryEdit2Change();
  ComboBox3Change();
  CheckBox7Click();
  // As a click from the unchecked state: the autostart entry is written again.
  if (Checked(CheckBox4)) CheckBox4Click();
}

void TSettingsForm::LoadRecordingPage(const SettingsDialogValues& v) {
  // Used by the reset button: loads the one page and stores nothing.
  LoadRows(v, true);
  RunLoadHandlers(true);
}

void TSettingsForm::LoadControls(const SettingsDialogValues& v) {
  LoadRows(v, false);
  RunLoadHandlers(false);
}

SettingsDialogValues TSettingsForm::ControlValues() const {
  SettingsDialogValues v;
  for (const Row& row : Rows()) {
    HWND c = ControlOf(row);
    // The same tests as in LoadRows, in the opposite direction. A kind of value added to one of
    // the two methods must be added to the other, or it is shown but not saved, or the reverse.
    if (auto m = Member<bool V::*>(row)) v.*m = Checked(c);
    if (auto m = Member<uint16_t V::*>(row)) v.*m = HotKeyEdit::Code(c);
    if (auto m = Member<int32_t V::*>(row)) {
      if (row.kind == Kind::List) {
        v.*m = Sel(c);
      } else if (row.kind == Kind::Color) {
        v.*m = static_cast<int32_t>(ColorCombo::Color(c));
      } else if (row.kind == Kind::Spin) {
        // Typed text outside the range is pulled back into it.
        int32_t n = row.min;
        // Empty text or a number too big for an int makes stoi throw. The position held by the
        // field's arrows is used in that case.
        try {
          n = std::stoi(GetText(c));
        } catch (...) {
          for (const auto& [arrows, field] : buddies_)
            if (field == c) n = static_cast<int32_t>(SendMessageW(arrows, UDM_GETPOS32, 0, 0));
        }
        // For a row with the range 0 to 200, a typed 250 is saved as 200.
        v.*m = std::clamp(n, row.min, row.max);
      }
    }
    if (auto m = Member<std::string V::*>(row)) {
      if (row.kind == Kind::Font) {
        const int f = Sel(c);
        // Takes the text of the selected item; without a selection the name is empty.
        v.*m = f >= 0 ? ItemText(c, f) : std::string();
      } else if (row.kind == Kind::AudioSource) {
        const int a = Sel(c);
        // Saves the part after the first "=": from "Line In=abc" it takes "abc". The name in front
        // is for display.
        v.*m = a >= 0 ? AudioEntryId(ItemText(c, a)) : std::string();
      } else {
        // Covers typed text, folders and files, and also the drop-down lists for language, skin
        // and microphone, whose window text is the selected item.
        v.*m = GetText(c);
      }
    }
  }
  return v;
}

// ---------------------------------------------------------------------------------------
// Keyboard

// The controls a reader meets on `container` (a page, with the watermark's visible options
// page inside it): top to bottom, left to right within a row.
std::vector<HWND> TSettingsForm::ReadingOrder(HWND container) const {
  struct Item {
    HWND h;
    RECT r;
  };
  std::vector<Item> items;
  for (const Placed& p : placed_) {
    // IsWindowVisible also looks at the parents, so controls on tabs or options pages that are not
    // showing drop out here.
    if (!p.row || !IsWindowVisible(p.hwnd)) continue;
    HWND parent = GetParent(p.hwnd);
    bool inOptions = false;
    // Notes whether the control sits on one of the nested options pages. Such a page counts as
    // part of the container when it is the container's direct child, which is why the test below
    // goes up one level further.
    for (int i = 0; i < PageControl2.Count(); ++i) inOptions |= parent == PageControl2.Page(i);
    if (parent != container && !(inOptions && GetParent(parent) == container)) continue;
    RECT r;
    GetWindowRect(p.hwnd, &r);
    items.push_back({p.hwnd, r});
  }
  // Controls of one row may differ by a few pixels in height. The value has to stay well under the
  // row distance of 27, or neighbouring rows would merge.
  const int tolerance = Scale(10);
  std::stable_sort(items.begin(), items.end(), [tolerance](const Item& a, const Item& b) {
    // This gives a consistent order as long as tops are either close together or clearly apart, as
    // in the table. Tops of 0, 6 and 12 would break it: 0 ties with 6 and 6 with 12, but 0 sorts
    // before 12. Keep that in mind when shifting a row by a few pixels.
    if (std::abs(a.r.top - b.r.top) >= tolerance) return a.r.top < b.r.top;
    return a.r.left < b.r.left;
  });
  std::vector<HWND> out;
  for (const auto& i : items) out.push_back(i.h);
  return out;
}

// The tab strip, the page in reading order, then the footer's buttons.
std::vector<HWND> TSettingsForm::TabOrder() const {
  std::vector<HWND> order{PageControl1.Tabs()};
  std::vector<HWND> all = ReadingOrder(PageControl1.Page(PageControl1.Selected()));
  // For the form itself this yields its direct children from the table, which are the footer's
  // controls.
  for (HWND h : ReadingOrder(hwnd_)) all.push_back(h);
  for (HWND h : all)
    if ((GetWindowLongPtrW(h, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(h)) order.push_back(h);
  return order;
}

// Goes one step through TabOrder, round the ends. The order is computed afresh each time, since
// enabled states and the visible page may have changed since the last key.
void TSettingsForm::MoveFocus(bool back) {
  const std::vector<HWND> order = TabOrder();
  HWND focus = GetFocus();
  int at = -1;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == focus || IsChild(order[i], focus)) at = static_cast<int>(i);
  const int n = static_cast<int>(order.size());
  // With 5 stops, going back from stop 0 gives (0 + 4) % 5 = 4, and going on from stop 4 gives 5 %
  // 5 = 0. When the focus is on none of them, it goes to the last or the first. The tab strip is
  // always in the list, so n is at least 1.
  const int next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
  HWND target = order[static_cast<size_t>(next)];
  SetFocus(target);
  // Tabbing into a text field selects its whole text, as standard dialogs do, so that typing
  // replaces it.
  if (ClassOf(target) == "Edit") SendMessageW(target, EM_SETSEL, 0, -1);
}

void TSettingsForm::SwitchPage(int delta) {
  const int n = PageControl1.Count();
  HWND oldPage = PageControl1.Page(PageControl1.Selected());
  // Determined before the switch, while the old page is still the selected one.
  const bool inPage = IsChild(oldPage, GetFocus());
  // Adding n keeps the sum from going below zero: from page 0 with -1 and 6 pages, (0 - 1 + 6) % 6
  // = 5.
  PageControl1.Select((PageControl1.Selected() + delta + n) % n);
  if (inPage) {
    const std::vector<HWND> order = TabOrder();
    // Entry 0 is the tab strip, so entry 1 is the first control after it. A focus on the strip or
    // in the footer stays where it is.
    SetFocus(order.size() > 1 ? order[1] : order[0]);
  }
}

// Alt+letter: a label's letter moves to the field after it; a check box is clicked, a button
// pressed. Only the visible page and the footer count.
bool TSettingsForm::Mnemonic(wchar_t ch) {
  ch = static_cast<wchar_t>(towlower(ch));
  std::vector<HWND> visible = ReadingOrder(PageControl1.Page(PageControl1.Selected()));
  for (HWND h : ReadingOrder(hwnd_)) visible.push_back(h);
  for (size_t i = 0; i < visible.size(); ++i) {
    HWND h = visible[i];
    // The text of an edit field is looked at too and may contain an "&". Such a match ends in the
    // default branch of the switch, and the search goes on with the next control.
    if (MnemonicOf(Widen(GetText(h))) != ch || !IsWindowEnabled(h)) continue;
    const Placed* p = nullptr;
    for (const Placed& q : placed_)
      if (q.hwnd == h) p = &q;
    if (!p || !p->row) continue;
    switch (p->row->kind) {
      case Kind::Label:
        // Looks for the next enabled tab stop in reading order, which need not be the label's own
        // field if that one is disabled. The key counts as handled even when there is none.
        for (size_t j = i + 1; j < visible.size(); ++j)
          if ((GetWindowLongPtrW(visible[j], GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(visible[j])) {
            SetFocus(visible[j]);
            break;
          }
        return true;
      case Kind::Check:
      case Kind::Button:
        SetFocus(h);
        // Sent, so the click and its handler are complete before this returns.
        SendMessageW(h, BM_CLICK, 0, 0);
        return true;
      case Kind::Glass:
        SetFocus(h);
        // Posted, so a click that closes the form or opens a question runs after the handling of
        // this key is over.
        PostMessageW(h, BM_CLICK, 0, 0);
        return true;
      default: break;
    }
  }
  return false;
}

// Sees each message of the modal loop first and returns true for the keys it has dealt with.
// Returning false leaves a key to the control that has the focus.
bool TSettingsForm::PreTranslate(MSG& m) {
  if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN && m.message != WM_SYSCHAR) return false;
  HWND focus = GetFocus();
  const bool inHotkey = ClassOf(focus) == "KrvHotKeyEdit";
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  // Alt+letter arrives as this message. In a hotkey field it may be a combination being entered,
  // so mnemonics are off there.
  if (m.message == WM_SYSCHAR) return !inHotkey && Mnemonic(static_cast<wchar_t>(m.wParam));
  // In an editable combo box the focus is on the inner edit field, so the parent is checked as
  // well.
  HWND combo = ClassOf(focus) == "ComboBox" ? focus : ClassOf(GetParent(focus)) == "ComboBox" ? GetParent(focus) : nullptr;
  // While a list is open, Tab, Enter and Esc belong to it: Esc, for example, is to close the list
  // and not the dialog.
  const bool dropped = combo && SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
  // A hotkey field records every combination but plain Tab, Shift+Tab and Esc.
  if (inHotkey && !((m.wParam == VK_TAB || m.wParam == VK_ESCAPE) && !ctrl && !alt)) return false;
  switch (m.wParam) {
    case VK_TAB:
      if (alt || dropped) return false;
      // Ctrl+Tab changes the page and plain Tab the control; Shift reverses either.
      if (ctrl) SwitchPage(shift ? -1 : 1);
      else MoveFocus(shift);
      return true;
    case VK_NEXT:
    case VK_PRIOR:
      if (!ctrl || alt || shift) return false;
      SwitchPage(m.wParam == VK_NEXT ? 1 : -1);
      return true;
    case VK_ESCAPE:
      if (ctrl || alt || shift || dropped) return false;
      rkGlassButton1Click();
      return true;
    case VK_RETURN: {
      if (ctrl || alt || shift || dropped) return false;
      // A glass button with the focus gets Enter itself, so that Enter on "Cancel" does not apply
      // the settings.
      if (std::find(glassButtons_.begin(), glassButtons_.end(), focus) != glassButtons_.end()) return false;
      // The mask isolates the button type. Check boxes are of class "Button" too but have another
      // type, so Enter on them goes on to apply the dialog.
      const auto style = GetWindowLongPtrW(focus, GWL_STYLE) & BS_TYPEMASK;
      if (ClassOf(focus) == "Button" && (style == BS_PUSHBUTTON || style == BS_OWNERDRAW)) {
        SendMessageW(focus, BM_CLICK, 0, 0);
        return true;
      }
      // In a colour list standing on its custom entry, Enter picks a colour; elsewhere it falls
      // through to Apply.
      if (ColorCombo::IsColorCombo(combo) && ColorCombo::PickIfCustom(combo)) return true;
      savesettings_buttonClick();
      return true;
    }
  }
  return false;
}

void TSettingsForm::ShowHotkeyRefusal(HWND field, const std::string& reason) {
  // Called with an empty reason this just clears the old text. CheckHotkeys at the end rebuilds
  // the note in both cases.
  hotkeyRefusal_.clear();
  if (!reason.empty()) {
    // The field's label is the row before it.
    std::string what;
    // The rows lie side by side in one vector, so the row before is one step back in memory; the
    // comparison with data() protects the first row. The text comes from the label's window and is
    // therefore in the current language.
    for (const Placed& p : placed_)
      if (p.hwnd == field && p.row && p.row > Rows().data() && (p.row - 1)->field)
        what = WithoutMnemonic(GetText(this->*(p.row - 1)->field));
    // Drops the label's own colon, since one is added below: "F&ullscreen recording:" ends up as
    // "Fullscreen recording: " and the reason.
    if (!what.empty() && what.back() == ':') what.pop_back();
    hotkeyRefusal_ = (what.empty() ? "" : what + ": ") + reason;
  }
  CheckHotkeys();
}

// ---------------------------------------------------------------------------------------
// Handlers

void TSettingsForm::FormCreate() {
  // Keeps CheckHotkeys from writing occupied keys to the log while stored values are being loaded.
  loading_ = true;
  const SettingsDialogValues v = ReadDialogValues(*state_.Store, DocumentsProductFolderNow());
  LoadControls(v);
  EnableWindow(cbxVclStyles, v.UseSkin);
  // RunLoadHandlers leaves this check box out, so it is dealt with here. With no skin in use,
  // enabling the list according to the value is all that is needed.
  if (v.UseSkin) CheckBox11Click();
  CheckHotkeys();
  loading_ = false;
}

void TSettingsForm::FormShow() {
  // Focus marks and mnemonic underlines from the start: this dialog is meant for the keyboard too.
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  // Filled here, on showing, because the names come from the files in the language folder. The
  // selection follows the language the program is running in.
  SendMessageW(lang_combo, CB_RESETCONTENT, 0, 0);
  const std::vector<std::string> names = LanguageNames(state_.ExeFolder);
  for (const auto& n : names) SendMessageW(lang_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(n).c_str()));
  SetSel(lang_combo, SelectLanguageIndex(names, state_.CurrentLanguage));
  // Runs when every control has been created and registered, so that the translation can reach
  // them all.
  host_.LoadLanguage(*this, "SettingsWindow", GetText(lang_combo));
}

void TSettingsForm::savesettings_buttonClick() {
  // Collects the values from the controls in one go, before anything is written.
  const SettingsDialogValues v = ControlValues();
  RecentFonts() = RecentFontsAfterUse(RecentFonts(), v.WMTextFont);
  try {
    WriteDialogValues(*state_.Store, v);
  } catch (const std::exception& e) {
    WriteLog(std::string("Err - Saving settings failed: ") + e.what());
  }
  // Posted on both paths: a failed write is logged, and the dialog closes all the same.
  PostMessageW(hwnd_, kCloseDialog, 0, 0);
}

// Discards by not writing. Options that their handlers have already stored, which are autostart,
// skin and language, keep their new values.
void TSettingsForm::rkGlassButton1Click() { PostMessageW(hwnd_, kCloseDialog, 0, 0); }

void TSettingsForm::rkGlassButton2Click() {
  TaskDialogSpec spec;
  spec.title = host_.Translate("Reset Recording Settings");
  spec.instruction = host_.Translate("Reset Recording Settings");
  spec.content = host_.Translate("This will reset your recording settings to default value. Do you want to continue?");
  spec.buttons = {host_.Translate("Yes"), host_.Translate("No")};
  spec.icon = DialogIcon::Question;
  // Continues on the first button alone, so closing the question by Esc counts as "No".
  if (RunTaskDialog(hwnd_, spec) != kFirstCustomButton) return;
  // Starts from the values now in the controls, replaces those of the Recording page and loads
  // that page back. Nothing reaches the store until the user applies the dialog.
  SettingsDialogValues v = ControlValues();
  ResetRecordingPage(v, DocumentsProductFolderNow());
  LoadRecordingPage(v);
}

void TSettingsForm::rkGlassButton3Click() { ShellOpen(hwnd_, kTipsPage); }

void TSettingsForm::helpbutClick() {
  ShowPlainMessage(hwnd_,
                   host_.Translate("You can customize recording video filename by using the predefined template or edit "
                                   "them as you want:") +
                       "\r%Y  - Year\r\r%M  - Month\r\r%D  - Day\r\r%h  - hour when the recording started\r\r%m  - minute "
                       "when the recording started\r\r%s  - second when the recording started\r\r\r" +
                       host_.Translate("Please make sure you use correctly the template variables."));
}

void TSettingsForm::SpeedButton1Click() {
  ShowPlainMessage(hwnd_,
                   host_.Translate("You can customize screenshots filename by using the predefined template or edit them "
                                   "as you want:") +
                       "\r%Y  - Year\r\r%M  - Month\r\r%D  - Day\r\r%h  - hour when screenshot was taken\r\r%m  - minute "
                       "when screenshot was taken\r\r%s  - second when screenshot was taken\r\r\r" +
                       host_.Translate("Please make sure you use correctly the template variables."));
}

// Sounds are counted from 1 and list items from 0, so the first item plays sound 1. Without a
// selection, -1 becomes 0.
void TSettingsForm::SpeedButton2Click() { host_.PlayClickSound(Sel(ComboBox13) + 1); }

void TSettingsForm::CheckBox3Click() {
  const bool on = Checked(CheckBox3);
  for (HWND c : {Label15, ComboBox6, CheckBox8, ComboBoxAudioSource, CheckBoxMicMix}) EnableWindow(c, on);
  // This list is drawn by the form, with a different background when disabled, so it is repainted
  // whole.
  InvalidateRect(ComboBoxAudioSource, nullptr, TRUE);
  // The microphone fields depend on this check box as well, so their state is worked out again.
  CheckBoxMicMixClick();
}

void TSettingsForm::CheckBoxMicMixClick() {
  // Both must be checked: without audio recording there is nothing to mix the microphone into.
  const bool on = Checked(CheckBox3) && Checked(CheckBoxMicMix);
  for (HWND c : {ComboBoxMicDevice, LabelDesktopLevel, EditDesktopLevel, LabelMicLevel, EditMicLevel}) EnableWindow(c, on);
  // The arrows are windows of their own and do not follow the state of their field.
  for (const auto& [arrows, field] : buddies_)
    if (field == EditDesktopLevel || field == EditMicLevel) EnableWindow(arrows, on);
}

// The audio page's devices without the desktop entry; the list of audio sources is filled first.
void TSettingsForm::PopulateMicrophones(const std::string& stored) {
  AudioSourceList list;
  // Reads the entries back from the audio list, which saves a second enumeration and keeps both
  // lists to the same devices.
  for (int i = 0, n = static_cast<int>(SendMessageW(ComboBoxAudioSource, CB_GETCOUNT, 0, 0)); i < n; ++i)
    list.entries.push_back(ItemText(ComboBoxAudioSource, i));
  const MicrophoneChoices choices = BuildMicrophoneChoices(list, stored);
  SendMessageW(ComboBoxMicDevice, CB_RESETCONTENT, 0, 0);
  AddItems(ComboBoxMicDevice, choices.names);
  // Without a stored name the first microphone is preselected, or nothing if there is none.
  SetSel(ComboBoxMicDevice, choices.selected >= 0 ? choices.selected : (choices.names.empty() ? -1 : 0));
}

void TSettingsForm::CheckBox4Click() {
  SettingsDialogValues v;
  // Only this member is filled in; the ImmediateOption argument names the option that is meant.
  v.AutoStart = Checked(CheckBox4);
  // A failed write is passed over in silence, so that neither a click nor the loading of the
  // dialog is interrupted by it.
  try {
    WriteImmediateOption(*state_.Store, *state_.Reg, v, ImmediateOption::AutoStart, ExePath());
  } catch (...) {
  }
}

void TSettingsForm::CheckBox7Click() { EnableWindow(JvColorComboBox2, Checked(CheckBox7)); }

void TSettingsForm::CheckBox9Click() {
  const bool on = Checked(CheckBox9);
  EnableWindow(JvColorComboBox3, on);
  EnableWindow(ComboBox12, on);
}

void TSettingsForm::CheckBox10Click() { EnableWindow(ComboBox13, Checked(CheckBox10)); }

void TSettingsForm::CheckBox11Click() {
  const bool on = Checked(CheckBox11);
  EnableWindow(cbxVclStyles, on);
  SettingsDialogValues v;
  v.UseSkin = on;
  try {
    WriteImmediateOption(*state_.Store, *state_.Reg, v, ImmediateOption::UseSkin, ExePath());
  } catch (...) {
  }
  // The order counts: the option is stored, then the host is told, then ApplyPalette reads the
  // name from the store to recolour this dialog.
  host_.SkinChanged();
  ApplyPalette();
}

void TSettingsForm::ComboBox3Change() {
  const int type = Sel(ComboBox3);
  // Type 1 shows options page 0 with the text fields and type 2 page 1 with the image field. Any
  // other selection, also none, shows the empty page 2.
  PageControl2.Select(type == 1 || type == 2 ? type - 1 : 2);
  const bool on = type == 1 || type == 2;
  for (HWND c : {Label1, Label2, Label3, ComboBox1, ComboBox2}) EnableWindow(c, on);
}

// The tip shows the file name that the template would give at this moment, so the user can check
// it while typing.
void TSettingsForm::ComboBox9Change() { SetHint(ComboBox9, host_.ExpandFileTemplateNow(GetText(ComboBox9), "mp4")); }

void TSettingsForm::ComboBox10Change() {
  std::string ext = GetText(ComboBox11);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be in a char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  SetHint(ComboBox10, host_.ExpandFileTemplateNow(GetText(ComboBox10), ext));
}

void TSettingsForm::JvDirectoryEdit1Change() { SetHint(JvDirectoryEdit1, GetText(JvDirectoryEdit1)); }
void TSettingsForm::JvDirectoryEdit2Change() { SetHint(JvDirectoryEdit2, GetText(JvDirectoryEdit2)); }

void TSettingsForm::cbxVclStylesChange() {
  SettingsDialogValues v;
  v.SkinName = GetText(cbxVclStyles);
  // Without a name there is no skin to store, and the present one stays.
  if (v.SkinName.empty()) return;
  try {
    WriteImmediateOption(*state_.Store, *state_.Reg, v, ImmediateOption::SkinName, ExePath());
  } catch (...) {
  }
  host_.SkinChanged();
  ApplyPalette();
}

void TSettingsForm::lang_comboChange() {
  const std::string name = GetText(lang_combo);
  // Set before the host is called, so anything that reads the state during LoadLanguage or
  // LanguageChanged finds the new language. The store comes last; if that write fails, the
  // language still holds for this run.
  state_.CurrentLanguage = name;
  host_.LoadLanguage(*this, "SettingsWindow", name);
  host_.LanguageChanged();
  SettingsDialogValues v;
  v.Language = name;
  try {
    WriteImmediateOption(*state_.Store, *state_.Reg, v, ImmediateOption::Language, ExePath());
  } catch (...) {
  }
}

void TSettingsForm::PopulateAudioSources() {
  std::string stored;
  // A value that cannot be read counts as empty and does not keep the list from being filled.
  try {
    stored = state_.Store->ReadString("Settings\\RecAudioSourceID", "");
  } catch (...) {
  }
  SendMessageW(ComboBoxAudioSource, CB_RESETCONTENT, 0, 0);
  std::vector<AudioInputDevice> devices;
  // If the enumeration fails, the device list stays empty and the desktop entry alone is offered.
  try {
    devices = EnumerateAudioInputDevices();
  } catch (...) {
  }
  const AudioSourceList list = BuildAudioSourceList(devices, stored);
  for (const auto& e : list.entries)
    SendMessageW(ComboBoxAudioSource, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(e).c_str()));
  SetSel(ComboBoxAudioSource, list.selected);
  // Selecting by message sends no notification, so the hint is brought up to date here.
  ComboBoxAudioSourceChange();
}

void TSettingsForm::ComboBoxAudioSourceChange() {
  const int i = Sel(ComboBoxAudioSource);
  // The closed field may cut a long name short; the hint holds the whole name, without the ID.
  SetHint(ComboBoxAudioSource, i >= 0 ? AudioEntryName(ItemText(ComboBoxAudioSource, i)) : std::string());
}

void TSettingsForm::ComboBoxAudioSourceDrawItem(const DRAWITEMSTRUCT& d) {
  const bool enabled = IsWindowEnabled(ComboBoxAudioSource);
  // A disabled list shows no highlight, even if the system marks the item as selected.
  const bool selected = (d.itemState & ODS_SELECTED) && enabled;
  COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  if (!enabled) back = RGB(0xCC, 0xCC, 0xCC), text = GetSysColor(COLOR_GRAYTEXT);
  UniqueGdiObject brush(CreateSolidBrush(back));
  FillRect(d.hDC, &d.rcItem, static_cast<HBRUSH>(brush.get()));
  // The system passes -1 when there is no item to draw, for instance in an empty list. The
  // background is painted by then, and there is no text to fetch.
  if (d.itemID == static_cast<UINT>(-1)) return;
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, text);
  RECT r = d.rcItem;
  r.left += 2;
  const std::wstring name = Widen(AudioEntryName(ItemText(ComboBoxAudioSource, static_cast<int>(d.itemID))));
  DrawTextW(d.hDC, name.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if ((d.itemState & ODS_FOCUS) && enabled) DrawFocusRect(d.hDC, &d.rcItem);
}

// Marks the combinations the system will not register (another program holds them), under
// the reason the last press was refused.
void TSettingsForm::CheckHotkeys() {
  std::vector<std::string> taken;
  const std::pair<HWND, HWND> fields[] = {{JvHotKey1, Label6},  {JvHotKey2, Label7}, {JvHotKey3, Label8},
                                          {JvHotKey7, Label12}, {JvHotKey4, Label9}, {JvHotKey5, Label10},
                                          {JvHotKey6, Label11}, {JvHotKey8, Label30}};
  for (const auto& [field, label] : fields) {
    // A stored code is taken apart into its virtual key and its modifiers; a key of 0 means the
    // field is empty, and that is not tested.
    const ShortcutKeys k = SplitShortcut(HotKeyEdit::Code(field));
    bool refused = false;
    if (k.vk) {
      UINT mods = MOD_NOREPEAT;
      if (k.shift) mods |= MOD_SHIFT;
      if (k.ctrl) mods |= MOD_CONTROL;
      if (k.alt) mods |= MOD_ALT;
      constexpr int kProbeId = 0xBFFF;
      // Asks the system by registering the keys and releasing them at once. An existing
      // registration makes this fail, whichever window holds it. Since each probe ends before the
      // next begins, two fields with the same keys do not refuse each other.
      refused = !RegisterHotKey(hwnd_, kProbeId, mods, k.vk);
      if (!refused) UnregisterHotKey(hwnd_, kProbeId);
    }
    // Set for every field on each run, so a mark also disappears once the keys are free again.
    HotKeyEdit::SetWarning(field, refused);
    if (refused) {
      std::string what = WithoutMnemonic(GetText(label));
      if (!what.empty() && what.back() == ':') what.pop_back();
      taken.push_back(KeyText(HotKeyEdit::Code(field)) + " (" + what + ")");
      if (!loading_) WriteLog("Err - Hotkey in use by another program: " + taken.back());
    }
  }
  // The refusal of the last press comes first and the list of occupied keys on a new line after
  // it. If neither exists, the note becomes empty.
  std::string note = hotkeyRefusal_;
  if (!taken.empty()) {
    if (!note.empty()) note += "\n";
    note += host_.Translate("Another program uses these keys; choose other ones:") + " ";
    for (size_t i = 0; i < taken.size(); ++i) note += (i ? ", " : "") + taken[i];
  }
  SetText(HotkeyNote, note);
}

namespace {

// The folder browser opens at the folder in the field.
int CALLBACK BrowseStartsAt(HWND dialog, UINT msg, LPARAM, LPARAM start) {
  // The start folder can be set only once the dialog reports that it is initialised. TRUE says
  // that the value is a path string and not an item list.
  if (msg == BFFM_INITIALIZED && start) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

}  // namespace

void TSettingsForm::BrowseFolder(HWND edit) {
  const std::wstring title = Widen(kFolderBrowserTitle);
  // Must live until the browser returns, because the callback gets a pointer into this string
  // through lParam.
  const std::wstring start = Widen(GetText(edit));
  BROWSEINFOW bi{};
  bi.hwndOwner = hwnd_;
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  bi.lpfn = BrowseStartsAt;
  bi.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  // The new dialog style needs COM initialised as an apartment on this thread; this object
  // provides it for the rest of the method.
  ComInit com(COINIT_APARTMENTTHREADED);
  if (PIDLIST_ABSOLUTE id = SHBrowseForFolderW(&bi)) {
    wchar_t path[MAX_PATH] = {};
    // Fails for items that have no path in the file system, and the field then keeps its text.
    if (SHGetPathFromIDListW(id, path)) {
      SetText(edit, Narrow(path));
      if (edit == JvDirectoryEdit1) JvDirectoryEdit1Change();
      else JvDirectoryEdit2Change();
    }
    // The browser allocates the item list, and freeing it is up to the caller.
    CoTaskMemFree(id);
  }
}

void TSettingsForm::BrowsePicture() {
  wchar_t file[MAX_PATH] = {};
  const std::wstring current = Widen(GetText(JvFilenameEdit1));
  // Copies at most MAX_PATH - 1 characters into a zeroed buffer, so the terminator remains even
  // when a longer path is cut.
  wcsncpy(file, current.c_str(), MAX_PATH - 1);
  // The part before the last separator: "C:\pics\a.png" gives "C:\pics". Text without a separator
  // gives an empty folder, and the dialog is then left to choose where it starts.
  const std::wstring folder = current.substr(0, current.find_last_of(L"\\/") == std::wstring::npos ? 0 : current.find_last_of(L"\\/"));
  // Pairs of label and pattern, each ended by a null character; the literal's own terminator
  // supplies the second null that closes the list.
  static const wchar_t kFilter[] = L"PNG file\0*.png\0JPEG file\0*.jpg\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  // The process's current folder stays where it was.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (GetOpenFileNameW(&ofn)) SetText(JvFilenameEdit1, Narrow(file));
}

// ---------------------------------------------------------------------------------------

void TSettingsForm::OnCommand(HWND c, UINT code) {
  if (code == BN_CLICKED) {
    // Controls are told apart by their handles, so the identifiers handed out in CreateControls
    // have no meaning of their own.
    if (c == CheckBox3) CheckBox3Click();
    else if (c == CheckBoxMicMix) CheckBoxMicMixClick();
    else if (c == CheckBox4) CheckBox4Click();
    else if (c == CheckBox7) CheckBox7Click();
    else if (c == CheckBox9) CheckBox9Click();
    else if (c == CheckBox10) CheckBox10Click();
    else if (c == CheckBox11) CheckBox11Click();
    else if (c == helpbut) helpbutClick();
    else if (c == SpeedButton1) SpeedButton1Click();
    else if (c == SpeedButton2) SpeedButton2Click();
    else if (c == JvDirectoryEdit1Button) BrowseFolder(JvDirectoryEdit1);
    else if (c == JvDirectoryEdit2Button) BrowseFolder(JvDirectoryEdit2);
    else if (c == JvFilenameEdit1Button) BrowsePicture();
  } else if (code == CBN_SELCHANGE) {
    if (c == ComboBox3) ComboBox3Change();
    // The edit part takes the chosen item's text only after this notification.
    else if (c == ComboBox9) PostMessageW(hwnd_, kTemplateChanged, 0, 0);
    else if (c == ComboBox10) PostMessageW(hwnd_, kTemplateChanged, 1, 0);
    else if (c == cbxVclStyles) cbxVclStylesChange();
    else if (c == lang_combo) lang_comboChange();
    else if (c == ComboBoxAudioSource) ComboBoxAudioSourceChange();
    else if (c == JvColorComboBox1 || c == JvColorComboBox2 || c == JvColorComboBox3) ColorCombo::SelChanged(c);
  } else if (code == CBN_CLOSEUP && ColorCombo::IsColorCombo(c)) {
    // The list closed on its choice; the selection is final once this notification is done.
    PostMessageW(hwnd_, kPickColor, 0, reinterpret_cast<LPARAM>(c));
  } else if (code == CBN_EDITCHANGE) {
    if (c == ComboBox9) ComboBox9Change();
    else if (c == ComboBox10) ComboBox10Change();
  } else if (code == STN_CLICKED && c == JvHotLink4) {
    ShellOpen(hwnd_, kContactPage);
  } else if (code == EN_KILLFOCUS && c == JvSpinEdit1) {
    int32_t size = 10;
    try {
      size = std::stoi(GetText(JvSpinEdit1));
    } catch (...) {
    }
    SendMessageW(JvSpinEdit1Updown, UDM_SETPOS32, 0, ClampWatermarkSize(size));
  }
}

bool TSettingsForm::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_COMMAND: {
      const UINT id = LOWORD(wp);
      // A command without a control handle comes from the keyboard or a menu and not from a
      // control, so it does not go on to OnCommand.
      if (lp == 0 || id == IDCANCEL || id == IDOK) {
        // Esc is "Cancel", Enter "Apply Settings" (the dialog manager's own keys, when it sees them).
        if (id == IDCANCEL) rkGlassButton1Click();
        if (id == IDOK && lp == 0) savesettings_buttonClick();
        return true;
      }
      OnCommand(reinterpret_cast<HWND>(lp), HIWORD(wp));
      return true;
    }
    case kTemplateChanged:
      // By now the edit part holds the chosen item's text, so the handler expands the new template
      // and not the previous one.
      if (wp) ComboBox10Change();
      else ComboBox9Change();
      return true;
    // The only place where the form destroys its window; the buttons, Esc and the close box all
    // lead here through the posted message.
    case kCloseDialog: DestroyWindow(hwnd_); return true;
    case kPickColor: ColorCombo::PickIfCustom(reinterpret_cast<HWND>(lp)); return true;
    case WM_DPICHANGED: {
      // Moved to a monitor of another density: the suggested frame, the controls laid out anew.
      SetDpi(LOWORD(wp));
      // The frame proposed by the system is taken over as it is. The new density has been set
      // before, since Relayout scales by it.
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
      Relayout();
      return true;
    }
    case WM_ACTIVATE:
      // The focus comes back where it was; first the tab strip, where the tab order starts.
      if (LOWORD(wp) == WA_INACTIVE) {
        // Remembered only if it lies inside this dialog, so a focus elsewhere does not overwrite
        // the last good one.
        HWND f = GetFocus();
        if (f && IsChild(hwnd_, f)) lastFocus_ = f;
      } else {
        // The remembered window is checked again, as it may have been destroyed in the meantime.
        SetFocus(lastFocus_ && IsWindow(lastFocus_) && IsChild(hwnd_, lastFocus_) ? lastFocus_ : PageControl1.Tabs());
      }
      return true;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wp) == JvHotLink4) {
        // Reporting the message as handled keeps the default processing from setting the arrow
        // again.
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        *result = TRUE;
        return true;
      }
      return false;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->hwndFrom == PageControl1.Tabs() && hdr->code == TCN_SELCHANGE) {
        // The strip has already changed its own selection; this brings the matching page to the
        // front.
        PageControl1.Select(TabCtrl_GetCurSel(PageControl1.Tabs()));
        return true;
      }
      return false;
    }
    case WM_MEASUREITEM: {
      // Owner-drawn lists as tall as the plain ones in the dialog's font.
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      // This can arrive while a list is still being created and its member is not yet set. The
      // height is therefore the same for all lists and does not depend on which one asks.
      HDC dc = GetDC(hwnd_);
      TEXTMETRICW tm{};
      {
        SelectObjectScope sf(dc, font_.get());
        GetTextMetricsW(dc, &tm);
      }
      ReleaseDC(hwnd_, dc);
      m->itemHeight = static_cast<UINT>(tm.tmHeight + 2);
      *result = TRUE;
      return true;
    }
    case WM_DRAWITEM: {
      const auto& d = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (d.hwndItem == ComboBoxAudioSource) {
        ComboBoxAudioSourceDrawItem(d);
      } else if (d.hwndItem == JvColorComboBox1 || d.hwndItem == JvColorComboBox2 || d.hwndItem == JvColorComboBox3) {
        ColorCombo::DrawItem(d);
      } else if (d.hwndItem == JvFontComboBox1) {
        // Each font name in its own face.
        const bool sel = (d.itemState & ODS_SELECTED) != 0;
        FillRect(d.hDC, &d.rcItem, GetSysColorBrush(sel ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        if (d.itemID != static_cast<UINT>(-1)) {
          const std::wstring face = Widen(ItemText(JvFontComboBox1, static_cast<int>(d.itemID)));
          // Made for this one item and declared before the scope object: destruction runs in
          // reverse, so the font is deselected first and deleted after that.
          UniqueGdiObject f(MakeFont(Scale(12), FW_NORMAL, face.c_str()));
          SelectObjectScope sf(d.hDC, f.get());
          SetBkMode(d.hDC, TRANSPARENT);
          SetTextColor(d.hDC, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
          RECT r = d.rcItem;
          r.left += 3;
          DrawTextW(d.hDC, face.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
          // With 3 recent fonts the line goes under item 2. With none the count less one is -1,
          // which matches no item. The closed field is left out, as it is no place for a divider.
          if (static_cast<int>(d.itemID) == recentFontCount_ - 1 && !(d.itemState & ODS_COMBOBOXEDIT)) {
            RECT line{d.rcItem.left, d.rcItem.bottom - 1, d.rcItem.right, d.rcItem.bottom};
            FillRect(d.hDC, &line, GetSysColorBrush(COLOR_GRAYTEXT));
          }
        }
      } else if (d.hwndItem == SpeedButton2) {
        DrawFrameControl(d.hDC, const_cast<RECT*>(&d.rcItem), DFC_BUTTON,
                         DFCS_BUTTONPUSH | ((d.itemState & ODS_SELECTED) ? DFCS_PUSHED : 0));
        // A play triangle, 16 x 16 at 96 pixels per inch.
        const int g = Scale(10), cx = (d.rcItem.left + d.rcItem.right) / 2, cy = (d.rcItem.top + d.rcItem.bottom) / 2;
        // Points to the right, a little off centre: with g = 10 and the centre at (12, 11) the
        // corners are (9, 6), (9, 16) and (17, 11).
        POINT tri[3] = {{cx - g / 3, cy - g / 2}, {cx - g / 3, cy + g / 2}, {cx + g / 2, cy}};
        UniqueGdiObject b(CreateSolidBrush(IsWindowEnabled(SpeedButton2) ? RGB(0x20, 0x80, 0x20) : GetSysColor(COLOR_GRAYTEXT)));
        SelectObjectScope sb(d.hDC, b.get());
        // Without a pen the triangle is filled but gets no outline.
        SelectObjectScope sp(d.hDC, GetStockObject(NULL_PEN));
        Polygon(d.hDC, tri, 3);
      }
      *result = TRUE;
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      const HWND c = reinterpret_cast<HWND>(lp);
      SetBkMode(dc, TRANSPARENT);
      // This label lies on the footer, so it needs the footer's brush; with the page brush it
      // would stand in a box of another colour.
      if (c == VersionLabel) {
        SetTextColor(dc, RGB(0x9A, 0x9A, 0x9A));
        *result = reinterpret_cast<LRESULT>(headerBrush_.get());
        return true;
      }
      if (c == JvHotLink4) SetTextColor(dc, RGB(0x80, 0x80, 0x80));
      if (c == HotkeyNote) SetTextColor(dc, RGB(0xC0, 0, 0));
      // Checked last, so that grey overrides the special colours above. Read-only edit fields send
      // this message too and so appear in the page's colour.
      if (!IsWindowEnabled(c)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      *result = reinterpret_cast<LRESULT>(pageBrush_.get());
      return true;
    }
    case WM_CTLCOLORBTN:
      *result = reinterpret_cast<LRESULT>(pageBrush_.get());
      return true;
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wp);
      RECT rc;
      GetClientRect(hwnd_, &rc);
      // Fills everything first, and the header and footer bands go over it. The accent line and
      // the separator have to follow the bands, since they lie inside them.
      FillRect(dc, &rc, static_cast<HBRUSH>(pageBrush_.get()));
      RECT header{0, 0, rc.right, Scale(kHeaderH)};
      RECT footer{0, rc.bottom - Scale(kFooterH), rc.right, rc.bottom};
      FillRect(dc, &header, static_cast<HBRUSH>(headerBrush_.get()));
      FillRect(dc, &footer, static_cast<HBRUSH>(headerBrush_.get()));
      // An accent line under the header and a separator over the footer.
      UniqueGdiObject accent(CreateSolidBrush(palette_ ? palette_->accent : RGB(0xC0, 0x20, 0x20)));
      RECT line{0, header.bottom - Scale(3), rc.right, header.bottom};
      FillRect(dc, &line, static_cast<HBRUSH>(accent.get()));
      RECT sep{0, footer.top, rc.right, footer.top + 1};
      FillRect(dc, &sep, GetSysColorBrush(COLOR_BTNSHADOW));
      *result = 1;
      return true;
    }
    // The close box takes the same way as "Cancel" and so ends in the posted close message.
    case WM_CLOSE: rkGlassButton1Click(); return true;
    case WM_SHOWWINDOW:
      if (wp) FormShow();
      // Left as unhandled, so that the default processing of the message still takes place.
      return false;
  }
  return false;
}

void ShowSettingsDialog(HWND owner, AppState& state, SettingsHost& host, const std::function<void(HWND)>& opened) {
  // Lives on the stack for the whole dialog, so the lambda given to RunModal may hold a reference
  // to it.
  TSettingsForm form(state, host);
  if (!form.Create(owner)) {
    WriteLog("Err - Settings window could not be created.");
    return;
  }
  // Called before the modal loop starts, so the caller has the window's handle while the dialog is
  // open.
  if (opened) opened(form.Handle());
  RunModal(form.Handle(), owner, [&form](MSG& m) { return form.PreTranslate(m); });
}

}  // namespace krv
