#include "ui/settings_form_win.hpp"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <map>

#include "base/diagnostics_win.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "platform/audio_devices.hpp"
#include "platform/text_win.hpp"
#include "ui/audio_sources.hpp"
#include "ui/messages_win.hpp"
#include "ui/shortcut.hpp"
#include "ui/translation.hpp"
#include "widgets/color_combo_win.hpp"
#include "widgets/controls_win.hpp"
#include "widgets/hotkey_edit_win.hpp"

namespace krv {
namespace {

// Design sizes at 96 pixels per inch.
constexpr int kClientW = 426, kClientH = 497, kHeaderH = 66, kFooterH = 44;
constexpr int kRow = 27, kTop = 10, kLabelX = 12, kFieldX = 196, kFieldW = 196;
constexpr int kDropHeight = 220;
constexpr UINT kTemplateChanged = WM_APP + 9;
// Closing is posted: the glass button that asked for it is still inside its click.
constexpr UINT kCloseDialog = WM_APP + 10;

constexpr const char* kTipsPage = "https://www.korvane.com/screen-recorder/recording-tips";
constexpr const char* kContactPage = "https://www.korvane.com/contact";
constexpr const char* kFolderBrowserTitle = "Choose the path for saving recorded videos :";

const std::vector<std::string> kTabCaptions = {"Recording", "Effects", "Screenshot", "Watermark", "Hotkeys", "Program"};

int Sel(HWND c) { return static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0)); }
void SetSel(HWND c, int i) { SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(i), 0); }
bool Checked(HWND b) { return SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void SetChecked(HWND b, bool on) { SendMessageW(b, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

std::string ItemText(HWND c, int i) {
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
  return 1;
}

std::vector<std::wstring> TrueTypeFontNames() {
  std::vector<std::wstring> names;
  HDC dc = GetDC(nullptr);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &lf, CollectFont, reinterpret_cast<LPARAM>(&names), 0);
  ReleaseDC(nullptr, dc);
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> LanguageNames(const std::string& exeFolder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(Widen(exeFolder + "Languages\\*.lng").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::wstring n = fd.cFileName;
    if (n == L"." || n == L"..") continue;
    if (n.size() > 4 && _wcsicmp(n.c_str() + n.size() - 4, L".lng") == 0) n.resize(n.size() - 4);
    names.push_back(Narrow(n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

HFONT MakeFont(int px, int weight, const wchar_t* face, bool underline = false) {
  return CreateFontW(-px, 0, 0, 0, weight, FALSE, underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

}  // namespace

TSettingsForm::TSettingsForm(AppState& state, SettingsHost& host) : state_(state), host_(host) {}

bool TSettingsForm::Create(HWND owner) {
  RECT r{0, 0, ScaleToDpi(kClientW), ScaleToDpi(kClientH)};
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
  AdjustWindowRectEx(&r, style, FALSE, ex);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
  const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
  const std::string caption = std::string(kProgramTitle) + " - " + host_.Translate("Settings");
  return CreateForm(kSettingsFormClass, Widen(caption), style, ex, x, y, w, h, owner,
                    reinterpret_cast<HICON>(GetClassLongPtrW(owner, GCLP_HICON)));
}

void TSettingsForm::OnCreate() {
  font_.reset(MakeFont(Scale(11), FW_NORMAL, L"Tahoma"));
  boldFont_.reset(MakeFont(Scale(11), FW_BOLD, L"Tahoma"));
  titleFont_.reset(MakeFont(Scale(19), FW_BOLD, L"Tahoma"));
  buttonFont_.reset(MakeFont(ScaleToDpi(14), FW_NORMAL, L"Calibri"));
  smallFont_.reset(MakeFont(Scale(10), FW_NORMAL, L"Tahoma"));
  linkFont_.reset(MakeFont(Scale(11), FW_NORMAL, L"Tahoma", true));
  pageBrush_.reset(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0,
                             0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(480));
  CreateControls();
  FormCreate();
}

void TSettingsForm::CreateControls() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  int nextId = 1000;
  auto make = [&](HWND parent, const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w, int h,
                  DWORD ex = 0) {
    HWND c = CreateWindowExW(ex, cls, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, Scale(x), Scale(y), Scale(w),
                             Scale(h), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++)), inst, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(font_.get())), FALSE);
    return c;
  };
  auto label = [&](const char* name, HWND page, const std::string& text, int x, int y, int w) {
    return AddControl(name, make(page, L"STATIC", text, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, x, y, w, 22));
  };
  auto check = [&](const char* name, HWND page, const std::string& text, int x, int y, int w, DWORD extra = 0) {
    return AddControl(name, make(page, L"BUTTON", text, BS_AUTOCHECKBOX | WS_TABSTOP | extra, x, y, w, 22));
  };
  auto list = [&](const char* name, HWND page, int x, int y, int w, const std::vector<std::string>& items,
                  DWORD kind = CBS_DROPDOWNLIST) {
    HWND c = make(page, L"COMBOBOX", "", kind | WS_TABSTOP | WS_VSCROLL, x, y, w, kDropHeight);
    AddItems(c, items);
    return AddUncaptionedControl(name, c);
  };
  auto small = [&](const char* name, HWND page, const std::string& text, int x, int y, DWORD extra = 0) {
    return AddControl(name, make(page, L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP | extra, x, y, 24, 22));
  };
  auto glass = [&](const char* name, HWND parent, const std::string& text, int x, int y, int w, int h) {
    HWND b = AddControl(name, GlassButton::Create(parent, text, Scale(x), Scale(y), Scale(w), Scale(h)));
    glassButtons_.push_back(b);
    return b;
  };

  // Header and footer.
  HeaderLabel = AddControl("HeaderLabel", Label3D::Create(hwnd_, "Screen Recorder Settings", Scale(16), Scale(14),
                                                          Scale(kClientW - 32), Scale(38), LabelAlign::Left));
  Label3D::SetFont(HeaderLabel, static_cast<HFONT>(titleFont_.get()));
  const int footerY = kClientH - kFooterH;
  VersionLabel = AddControl("VersionLabel", make(hwnd_, L"STATIC",
                                                 std::string("Version ") + kProgramVersion + "\nKorvane Software",
                                                 SS_LEFT | SS_NOPREFIX, 10, footerY + 8, 150, 30));
  SendMessageW(VersionLabel, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(smallFont_.get())), FALSE);
  savesettings_button = glass("savesettings_button", hwnd_, "Apply Settings", 196, footerY + 8, 124, 28);
  rkGlassButton1 = glass("rkGlassButton1", hwnd_, "Cancel", 326, footerY + 8, 90, 28);

  // The pages.
  RECT pcRect{Scale(6), Scale(kHeaderH + 4), Scale(kClientW - 6), Scale(kClientH - kFooterH - 4)};
  PageControl1.Create(hwnd_, pcRect, kTabCaptions, 0, static_cast<HFONT>(font_.get()));
  AddUncaptionedControl("PageControl1", PageControl1.Tabs());
  for (int i = 0; i < PageControl1.Count(); ++i) {
    PageControl* pc = &PageControl1;
    AddComponent({"TabSheet" + std::to_string(i + 1), PageControl1.Page(i), [pc, i] { return pc->Caption(i); },
                  [pc, i](const std::string& s) { pc->SetCaption(i, s); }});
  }
  auto row = [](int n) { return kTop + n * kRow; };

  // "Recording"
  HWND p = PageControl1.Page(0);
  CheckBox2 = check("CheckBox2", p, "Show countdown before starting screen recording", kLabelX, row(0), 380);
  Label14 = label("Label14", p, "Video encoding speed preset:", kLabelX, row(1), 180);
  ComboBox5 = list("ComboBox5", p, kFieldX, row(1), kFieldW, kPresetItems);
  Label13 = label("Label13", p, "Video quality:", kLabelX, row(2), 180);
  ComboBox4 = list("ComboBox4", p, kFieldX, row(2), kFieldW, kQualityItems);
  Label17 = label("Label17", p, "FPS:", kLabelX, row(3), 180);
  ComboBox7 = list("ComboBox7", p, kFieldX, row(3), 80, kFpsItems);
  CheckBox3 = check("CheckBox3", p, "Record audio from:", kLabelX, row(4), 180);
  ComboBoxAudioSource = list("ComboBoxAudioSource", p, kFieldX, row(4), kFieldW, {},
                             CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS);
  Label15 = label("Label15", p, "Audio codec:", kLabelX + 18, row(5), 160);
  ComboBox6 = list("ComboBox6", p, kFieldX, row(5), 80, kAudioCodecItems);
  CheckBox8 = check("CheckBox8", p, "Improve audio-video sync", kLabelX + 18, row(6), 196, BS_LEFTTEXT);
  CheckBoxMicMix = check("CheckBoxMicMix", p, "Also record the microphone", kLabelX, row(7), 182);
  ComboBoxMicDevice = list("ComboBoxMicDevice", p, kFieldX, row(7), kFieldW, {});
  auto level = [&](const char* name, int x, int y, HWND& updown) {
    HWND e = AddUncaptionedControl(name, make(p, L"EDIT", "100", ES_NUMBER | WS_TABSTOP, x, y, 50, 22, WS_EX_CLIENTEDGE));
    updown = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                             WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                             0, 0, 0, 0, p, nullptr, inst, nullptr);
    SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(e), 0);
    SendMessageW(updown, UDM_SETRANGE32, 0, 200);
    SendMessageW(e, EM_SETLIMITTEXT, 3, 0);
    return e;
  };
  LabelDesktopLevel = label("LabelDesktopLevel", p, "Desktop level (%):", kLabelX + 18, row(8), 112);
  EditDesktopLevel = level("EditDesktopLevel", kLabelX + 132, row(8), EditDesktopLevelUpdown);
  LabelMicLevel = label("LabelMicLevel", p, "Microphone level (%):", kFieldX, row(8), 130);
  EditMicLevel = level("EditMicLevel", kFieldX + 134, row(8), EditMicLevelUpdown);
  Label20 = label("Label20", p, "Filename:", kLabelX, row(9), 180);
  ComboBox9 = list("ComboBox9", p, kFieldX, row(9), kFieldW - 28, {"Video_%Y%M%D_%h%m%s"}, CBS_DROPDOWN | CBS_AUTOHSCROLL);
  helpbut = small("helpbut", p, "?", kFieldX + kFieldW - 24, row(9));
  Label16 = label("Label16", p, "Recordings folder:", kLabelX, row(10), 180);
  JvDirectoryEdit1 = AddUncaptionedControl(
      "JvDirectoryEdit1", make(p, L"EDIT", "", ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, kFieldX, row(10), kFieldW - 28, 22,
                               WS_EX_CLIENTEDGE));
  JvDirectoryEdit1Button = small("JvDirectoryEdit1Button", p, "...", kFieldX + kFieldW - 24, row(10));
  rkGlassButton3 = glass("rkGlassButton3", p, "Recording Tips", kLabelX, row(11) + 6, 150, 28);
  rkGlassButton2 = glass("rkGlassButton2", p, "Reset to default settings", kFieldX, row(11) + 6, kFieldW, 28);

  // "Effects"
  p = PageControl1.Page(1);
  CheckBox1 = check("CheckBox1", p, "Record mouse cursor movement", kLabelX, row(0), 380);
  CheckBox9 = check("CheckBox9", p, "Highlight mouse cursor", kLabelX, row(1), 380);
  Label28 = label("Label28", p, "Highligh color:", kLabelX + 18, row(2), 160);
  JvColorComboBox3 = AddUncaptionedControl(
      "JvColorComboBox3", ColorCombo::Create(p, Scale(kFieldX), Scale(row(2)), Scale(150), Scale(kDropHeight)));
  Label29 = label("Label29", p, "Transparency:", kLabelX + 18, row(3), 160);
  ComboBox12 = list("ComboBox12", p, kFieldX, row(3), 150, kTransparencyItems);
  CheckBox10 = check("CheckBox10", p, "Play a sound on mouse click:", kLabelX, row(4), 182);
  ComboBox13 = list("ComboBox13", p, kFieldX, row(4), 150, kClickSoundItems);
  SpeedButton2 = small("SpeedButton2", p, "", kFieldX + 156, row(4), BS_OWNERDRAW);

  // "Screenshot"
  p = PageControl1.Page(2);
  CheckBox6 = check("CheckBox6", p, "Show mouse in screenshot", kLabelX, row(0), 380);
  Label22 = label("Label22", p, "Screenshot file format:", kLabelX, row(1), 180);
  ComboBox11 = list("ComboBox11", p, kFieldX, row(1), 80, kSnapshotTypeItems);
  Label21 = label("Label21", p, "Filename:", kLabelX, row(2), 180);
  ComboBox10 = list("ComboBox10", p, kFieldX, row(2), kFieldW - 28, {"Screenshot_%Y%M%D_%h%m%s"},
                    CBS_DROPDOWN | CBS_AUTOHSCROLL);
  SpeedButton1 = small("SpeedButton1", p, "?", kFieldX + kFieldW - 24, row(2));
  Label23 = label("Label23", p, "Screenshots folder:", kLabelX, row(3), 180);
  JvDirectoryEdit2 = AddUncaptionedControl(
      "JvDirectoryEdit2", make(p, L"EDIT", "", ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, kFieldX, row(3), kFieldW - 28, 22,
                               WS_EX_CLIENTEDGE));
  JvDirectoryEdit2Button = small("JvDirectoryEdit2Button", p, "...", kFieldX + kFieldW - 24, row(3));

  // "Watermark"
  p = PageControl1.Page(3);
  Label4 = label("Label4", p, "Watermark type for recordings:", kLabelX, row(0), 180);
  ComboBox3 = list("ComboBox3", p, kFieldX, row(0), kFieldW, kWatermarkTypeItems);
  Label1 = label("Label1", p, "Watermark position", kLabelX, row(1) + 4, 380);
  SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(boldFont_.get())), FALSE);
  Label2 = label("Label2", p, "Vertical:", kLabelX + 18, row(2) + 4, 68);
  ComboBox1 = list("ComboBox1", p, 100, row(2) + 4, 88, kVerticalItems);
  Label3 = label("Label3", p, "Horizontal:", kFieldX + 8, row(2) + 4, 78);
  ComboBox2 = list("ComboBox2", p, kFieldX + 88, row(2) + 4, 88, kHorizontalItems);
  RECT pageRect;
  GetClientRect(p, &pageRect);
  const int sub = row(3) + 10;
  PageControl2.Create(p, {0, Scale(sub), pageRect.right, pageRect.bottom}, {}, 3, static_cast<HFONT>(font_.get()));
  AddUncaptionedControl("PageControl2", PageControl2.Page(0));
  auto subRow = [](int n) { return 4 + n * kRow; };
  HWND t = PageControl2.Page(0);
  Label24 = label("Label24", t, "Watermark Text:", kLabelX, subRow(0), 180);
  Edit1 = AddUncaptionedControl("Edit1", make(t, L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, kFieldX, subRow(0), kFieldW,
                                               22, WS_EX_CLIENTEDGE));
  Label25 = label("Label25", t, "Font Name:", kLabelX, subRow(1), 180);
  JvFontComboBox1 = list("JvFontComboBox1", t, kFieldX, subRow(1), kFieldW, {},
                         CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | CBS_SORT);
  for (const auto& f : TrueTypeFontNames())
    SendMessageW(JvFontComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
  Label26 = label("Label26", t, "Size:", kLabelX, subRow(2), 180);
  JvSpinEdit1 = AddUncaptionedControl(
      "JvSpinEdit1", make(t, L"EDIT", "10", ES_NUMBER | WS_TABSTOP, kFieldX, subRow(2), 50, 22, WS_EX_CLIENTEDGE));
  JvSpinEdit1Updown = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                                      WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS |
                                          UDS_NOTHOUSANDS,
                                      0, 0, 0, 0, t, nullptr, inst, nullptr);
  SendMessageW(JvSpinEdit1Updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(JvSpinEdit1), 0);
  SendMessageW(JvSpinEdit1Updown, UDM_SETRANGE32, kWatermarkSizeMin, kWatermarkSizeMax);
  SendMessageW(JvSpinEdit1, EM_SETLIMITTEXT, 2, 0);
  Label27 = label("Label27", t, "Text color:", kLabelX, subRow(3), 180);
  JvColorComboBox1 = AddUncaptionedControl(
      "JvColorComboBox1", ColorCombo::Create(t, Scale(kFieldX), Scale(subRow(3)), Scale(150), Scale(kDropHeight)));
  CheckBox7 = check("CheckBox7", t, "Background color:", kLabelX, subRow(4), 180);
  JvColorComboBox2 = AddUncaptionedControl(
      "JvColorComboBox2", ColorCombo::Create(t, Scale(kFieldX), Scale(subRow(4)), Scale(150), Scale(kDropHeight)));
  HWND im = PageControl2.Page(1);
  Label5 = label("Label5", im, "Watermark image file:", kLabelX, subRow(0), 180);
  JvFilenameEdit1 = AddUncaptionedControl(
      "JvFilenameEdit1", make(im, L"EDIT", "", ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, kFieldX, subRow(0), kFieldW - 28,
                              22, WS_EX_CLIENTEDGE));
  JvFilenameEdit1Button = small("JvFilenameEdit1Button", im, "...", kFieldX + kFieldW - 24, subRow(0));

  // "Hotkeys"
  p = PageControl1.Page(4);
  const struct {
    const char* label;
    const char* text;
    const char* field;
    HWND* labelHwnd;
    HWND* fieldHwnd;
  } keys[] = {{"Label6", "Fullscreen recording:", "JvHotKey1", &Label6, &JvHotKey1},
              {"Label7", "Selected area recording:", "JvHotKey2", &Label7, &JvHotKey2},
              {"Label8", "Selected window recording:", "JvHotKey3", &Label8, &JvHotKey3},
              {"Label12", "Stop screen recording:", "JvHotKey7", &Label12, &JvHotKey7},
              {"Label30", "Pause or resume recording:", "JvHotKey8", &Label30, &JvHotKey8},
              {"Label9", "Fullscreen screenshot:", "JvHotKey4", &Label9, &JvHotKey4},
              {"Label10", "Selected area screenshot:", "JvHotKey5", &Label10, &JvHotKey5},
              {"Label11", "Selected window screenshot:", "JvHotKey6", &Label11, &JvHotKey6}};
  int n = 0;
  for (const auto& k : keys) {
    *k.labelHwnd = label(k.label, p, k.text, kLabelX, row(n), 180);
    HWND f = HotKeyEdit::Create(p, Scale(kFieldX), Scale(row(n)), Scale(kFieldW), Scale(22),
                                [](uint16_t code) { return ShortcutToText(code); });
    HotKeyEdit::SetFont(f, static_cast<HFONT>(font_.get()));
    HotKeyEdit::SetOnChange(f, [this] { CheckHotkeys(); });
    SetWindowLongPtrW(f, GWLP_ID, nextId++);
    *k.fieldHwnd = AddUncaptionedControl(k.field, f);
    ++n;
  }
  HotkeyNote = AddControl("HotkeyNote", make(p, L"STATIC", "", SS_LEFT | SS_NOPREFIX, kLabelX, row(8) + 6, 380, 44));

  // "Program"
  p = PageControl1.Page(5);
  CheckBox4 = check("CheckBox4", p, "Launch Screen Recorder on Windows startup in systray", kLabelX, row(0), 390);
  CheckBox5 = check("CheckBox5", p, "After screen recording, open recorded file in Video Editor", kLabelX, row(1), 390);
  CheckBox12 = check("CheckBox12", p, "Show Magnifier when selecting the capture area", kLabelX, row(2), 390);
  Label18 = label("Label18", p, "Interface Language :", kLabelX, row(3) + 10, 180);
  lang_combo = list("lang_combo", p, kFieldX, row(3) + 10, 150, {});
  CheckBox11 = check("CheckBox11", p, "Use Skin:", kLabelX, row(4) + 10, 180);
  cbxVclStyles = list("cbxVclStyles", p, kFieldX, row(4) + 10, 150, {}, CBS_DROPDOWNLIST | CBS_SORT);
  JvHotLink4 = AddControl(
      "JvHotLink4",
      make(p, L"STATIC", "If you want to help us with translation in your language, please click here",
           SS_LEFT | SS_NOTIFY | SS_NOPREFIX, kLabelX, row(8), 390, 34));
  SendMessageW(JvHotLink4, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(linkFont_.get())), FALSE);
  SetClassLongPtrW(JvHotLink4, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_HAND)));

  for (HWND c : {JvColorComboBox1, JvColorComboBox2, JvColorComboBox3})
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);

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

  GlassButton::SetOnClick(savesettings_button, [this] { savesettings_buttonClick(); });
  GlassButton::SetOnClick(rkGlassButton1, [this] { rkGlassButton1Click(); });
  GlassButton::SetOnClick(rkGlassButton2, [this] { rkGlassButton2Click(); });
  GlassButton::SetOnClick(rkGlassButton3, [this] { rkGlassButton3Click(); });

  PageControl1.Select(0);
  PageControl2.Select(2);
  ApplyPalette();
}

void TSettingsForm::SetHint(HWND control, const std::string& text) {
  if (!tooltip_ || !control) return;
  std::wstring w = Widen(text);
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.lpszText = w.data();
  TTTOOLINFOW probe = ti;
  probe.lpszText = nullptr;
  const bool known = SendMessageW(tooltip_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&probe)) != 0;
  SendMessageW(tooltip_, known ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

std::string TSettingsForm::DocumentsProductFolderNow() const {
  std::string docs;
  const bool have = DocumentsFolder(&docs);
  return DocumentsProductFolder(state_.ExeFolder, have ? &docs : nullptr);
}

void TSettingsForm::ApplyPalette() {
  palette_ = &SkinByName(ChosenSkinName(*state_.Store));
  headerBrush_.reset(CreateSolidBrush(palette_->window));
  Label3D::SetColors(HeaderLabel, RGB(255, 255, 255), palette_->window);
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
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// ---------------------------------------------------------------------------------------
// Loading and saving

void TSettingsForm::LoadRecordingPage(const SettingsDialogValues& v) {
  SetChecked(CheckBox2, v.RecVideoShowCountdown);
  SetSel(ComboBox5, v.RecVideoPreset);
  SetSel(ComboBox4, v.RecVideoQuality);
  SetSel(ComboBox7, v.RecVideoFPS);
  SetChecked(CheckBox3, v.RecAudio);
  SetSel(ComboBox6, v.RecAudioCodec);
  CheckBox3Click();
  SetText(ComboBox9, v.RecFileTemplate);
  ComboBox9Change();
  SetText(JvDirectoryEdit1, v.RecordingVideoFolder);
  JvDirectoryEdit1Change();
  try {
    PopulateAudioSources();
  } catch (...) {
  }
  SetChecked(CheckBox8, v.RecAudioFixSync);
  std::vector<std::string> entries;
  for (int i = 0, n = static_cast<int>(SendMessageW(ComboBoxAudioSource, CB_GETCOUNT, 0, 0)); i < n; ++i)
    entries.push_back(ItemText(ComboBoxAudioSource, i));
  PopulateMicrophones(entries, v.RecMicMixDevice);
  SetChecked(CheckBoxMicMix, v.RecMicMix);
  SendMessageW(EditDesktopLevelUpdown, UDM_SETPOS32, 0, ClampMixLevel(v.RecDesktopLevel));
  SendMessageW(EditMicLevelUpdown, UDM_SETPOS32, 0, ClampMixLevel(v.RecMicLevel));
  CheckBox3Click();
}

void TSettingsForm::LoadControls(const SettingsDialogValues& v) {
  LoadRecordingPage(v);
  SetChecked(CheckBox1, v.RecVideoMouse);
  SetChecked(CheckBox9, v.RecVideoMouseHL);
  ColorCombo::SetColor(JvColorComboBox3, static_cast<COLORREF>(v.RecVideoMouseHLColor));
  SetSel(ComboBox12, v.RecVideoMouseHLTransparency);
  SetChecked(CheckBox10, v.RecVideoMouseSound);
  SetSel(ComboBox13, v.RecVideoMouseSoundID);
  CheckBox9Click();
  CheckBox10Click();
  SetChecked(CheckBox6, v.SnaphotMouse);
  SetSel(ComboBox11, v.SnapshotFileType);
  SetText(ComboBox10, v.SnapshotFileTemplate);
  ComboBox10Change();
  SetText(JvDirectoryEdit2, v.SnapshotFolder);
  JvDirectoryEdit2Change();
  SetSel(ComboBox3, v.WMType);
  ComboBox3Change();
  SetSel(ComboBox2, v.WMX);
  SetSel(ComboBox1, v.WMY);
  SetText(Edit1, v.WMText);
  const std::wstring font = Widen(v.WMTextFont);
  LRESULT fi = SendMessageW(JvFontComboBox1, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(font.c_str()));
  // A stored font that is not installed stays the choice until the user picks another.
  if (fi == CB_ERR && !font.empty()) fi = SendMessageW(JvFontComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font.c_str()));
  SetSel(JvFontComboBox1, static_cast<int>(fi));
  SendMessageW(JvSpinEdit1Updown, UDM_SETPOS32, 0, ClampWatermarkSize(v.WMTextSize));
  ColorCombo::SetColor(JvColorComboBox1, static_cast<COLORREF>(v.WMTextColor));
  ColorCombo::SetColor(JvColorComboBox2, static_cast<COLORREF>(v.WMTextBgColor));
  SetText(JvFilenameEdit1, v.WMPicture);
  SetChecked(CheckBox7, v.WMTextBgColorUse);
  CheckBox7Click();
  const std::pair<HWND, uint16_t> keys[] = {{JvHotKey1, v.KeyRF}, {JvHotKey2, v.KeyRA}, {JvHotKey3, v.KeyRW},
                                            {JvHotKey7, v.KeyRS}, {JvHotKey4, v.KeySF}, {JvHotKey5, v.KeySA},
                                            {JvHotKey6, v.KeySW}, {JvHotKey8, v.KeyRP}};
  for (const auto& [field, code] : keys) HotKeyEdit::SetCode(field, code);
  SetChecked(CheckBox4, v.AutoStart);
  // As a click from the unchecked state: the autostart entry is written again.
  if (v.AutoStart) CheckBox4Click();
  SetChecked(CheckBox5, v.ShowVideoEditor);
  SetChecked(CheckBox12, v.ShowMagnifier);
}

SettingsDialogValues TSettingsForm::ControlValues() const {
  SettingsDialogValues v;
  v.RecVideoShowCountdown = Checked(CheckBox2);
  v.RecVideoPreset = Sel(ComboBox5);
  v.RecVideoQuality = Sel(ComboBox4);
  v.RecVideoFPS = Sel(ComboBox7);
  v.RecAudio = Checked(CheckBox3);
  const int a = Sel(ComboBoxAudioSource);
  v.RecAudioSourceID = a >= 0 ? AudioEntryId(ItemText(ComboBoxAudioSource, a)) : std::string();
  v.RecAudioFixSync = Checked(CheckBox8);
  v.RecAudioCodec = Sel(ComboBox6);
  v.RecMicMix = Checked(CheckBoxMicMix);
  const int m = Sel(ComboBoxMicDevice);
  v.RecMicMixDevice = m >= 0 ? ItemText(ComboBoxMicDevice, m) : std::string();
  v.RecDesktopLevel = LevelOf(EditDesktopLevel, EditDesktopLevelUpdown);
  v.RecMicLevel = LevelOf(EditMicLevel, EditMicLevelUpdown);
  v.RecFileTemplate = GetText(ComboBox9);
  v.RecordingVideoFolder = GetText(JvDirectoryEdit1);
  v.RecVideoMouse = Checked(CheckBox1);
  v.RecVideoMouseHL = Checked(CheckBox9);
  v.RecVideoMouseHLColor = static_cast<int32_t>(ColorCombo::Color(JvColorComboBox3));
  v.RecVideoMouseHLTransparency = Sel(ComboBox12);
  v.RecVideoMouseSound = Checked(CheckBox10);
  v.RecVideoMouseSoundID = Sel(ComboBox13);
  v.SnaphotMouse = Checked(CheckBox6);
  v.SnapshotFileType = Sel(ComboBox11);
  v.SnapshotFileTemplate = GetText(ComboBox10);
  v.SnapshotFolder = GetText(JvDirectoryEdit2);
  v.WMType = Sel(ComboBox3);
  v.WMX = Sel(ComboBox2);
  v.WMY = Sel(ComboBox1);
  v.WMText = GetText(Edit1);
  const int f = Sel(JvFontComboBox1);
  v.WMTextFont = f >= 0 ? ItemText(JvFontComboBox1, f) : std::string();
  // Typed text outside 6..80 is pulled back into the range.
  int32_t size = 10;
  try {
    size = std::stoi(GetText(JvSpinEdit1));
  } catch (...) {
    size = static_cast<int32_t>(SendMessageW(JvSpinEdit1Updown, UDM_GETPOS32, 0, 0));
  }
  v.WMTextSize = ClampWatermarkSize(size);
  v.WMTextColor = static_cast<int32_t>(ColorCombo::Color(JvColorComboBox1));
  v.WMTextBgColorUse = Checked(CheckBox7);
  v.WMTextBgColor = static_cast<int32_t>(ColorCombo::Color(JvColorComboBox2));
  v.WMPicture = GetText(JvFilenameEdit1);
  v.KeyRF = HotKeyEdit::Code(JvHotKey1);
  v.KeyRA = HotKeyEdit::Code(JvHotKey2);
  v.KeyRW = HotKeyEdit::Code(JvHotKey3);
  v.KeyRS = HotKeyEdit::Code(JvHotKey7);
  v.KeySF = HotKeyEdit::Code(JvHotKey4);
  v.KeySA = HotKeyEdit::Code(JvHotKey5);
  v.KeySW = HotKeyEdit::Code(JvHotKey6);
  v.KeyRP = HotKeyEdit::Code(JvHotKey8);
  v.ShowVideoEditor = Checked(CheckBox5);
  v.ShowMagnifier = Checked(CheckBox12);
  v.AutoStart = Checked(CheckBox4);
  v.Language = GetText(lang_combo);
  v.SkinName = GetText(cbxVclStyles);
  v.UseSkin = Checked(CheckBox11);
  return v;
}

// ---------------------------------------------------------------------------------------
// Handlers

void TSettingsForm::FormCreate() {
  loading_ = true;
  SettingsDialogValues v = ReadDialogValues(*state_.Store, DocumentsProductFolderNow());
  LoadControls(v);
  for (const auto& name : SkinNames())
    if (name != "Windows") SendMessageW(cbxVclStyles, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
  const LRESULT si = SendMessageW(cbxVclStyles, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(Widen(v.SkinName).c_str()));
  SetSel(cbxVclStyles, si == CB_ERR ? -1 : static_cast<int>(si));
  SetChecked(CheckBox11, v.UseSkin);
  EnableWindow(cbxVclStyles, v.UseSkin);
  if (v.UseSkin) CheckBox11Click();
  CheckHotkeys();
  loading_ = false;
}

void TSettingsForm::FormShow() {
  SendMessageW(lang_combo, CB_RESETCONTENT, 0, 0);
  const std::vector<std::string> names = LanguageNames(state_.ExeFolder);
  for (const auto& n : names) SendMessageW(lang_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(n).c_str()));
  SetSel(lang_combo, SelectLanguageIndex(names, state_.CurrentLanguage));
  host_.LoadLanguage(*this, "SettingsWindow", GetText(lang_combo));
}

void TSettingsForm::savesettings_buttonClick() {
  try {
    WriteDialogValues(*state_.Store, ControlValues());
  } catch (const std::exception& e) {
    WriteLog(std::string("Err - Saving settings failed: ") + e.what());
  }
  PostMessageW(hwnd_, kCloseDialog, 0, 0);
}

void TSettingsForm::rkGlassButton1Click() { PostMessageW(hwnd_, kCloseDialog, 0, 0); }

void TSettingsForm::rkGlassButton2Click() {
  TaskDialogSpec spec;
  spec.title = host_.Translate("Reset Recording Settings");
  spec.instruction = host_.Translate("Reset Recording Settings");
  spec.content = host_.Translate("This will reset your recording settings to default value. Do you want to continue?");
  spec.buttons = {host_.Translate("Yes"), host_.Translate("No")};
  spec.icon = DialogIcon::Question;
  if (RunTaskDialog(hwnd_, spec) != kFirstCustomButton) return;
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

void TSettingsForm::SpeedButton2Click() { host_.PlayClickSound(Sel(ComboBox13) + 1); }

void TSettingsForm::CheckBox3Click() {
  const bool on = Checked(CheckBox3);
  for (HWND c : {Label15, ComboBox6, CheckBox8, ComboBoxAudioSource, CheckBoxMicMix}) EnableWindow(c, on);
  InvalidateRect(ComboBoxAudioSource, nullptr, TRUE);
  CheckBoxMicMixClick();
}

void TSettingsForm::CheckBoxMicMixClick() {
  const bool on = Checked(CheckBox3) && Checked(CheckBoxMicMix);
  for (HWND c : {ComboBoxMicDevice, LabelDesktopLevel, EditDesktopLevel, EditDesktopLevelUpdown, LabelMicLevel,
                 EditMicLevel, EditMicLevelUpdown})
    EnableWindow(c, on);
}

void TSettingsForm::PopulateMicrophones(const std::vector<std::string>& entries, const std::string& stored) {
  AudioSourceList list;
  list.entries = entries;
  const MicrophoneChoices choices = BuildMicrophoneChoices(list, stored);
  SendMessageW(ComboBoxMicDevice, CB_RESETCONTENT, 0, 0);
  for (const auto& name : choices.names)
    SendMessageW(ComboBoxMicDevice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
  SetSel(ComboBoxMicDevice, choices.selected >= 0 ? choices.selected : (choices.names.empty() ? -1 : 0));
}

int32_t TSettingsForm::LevelOf(HWND edit, HWND updown) {
  // A typed value counts even when the arrows were never used.
  try {
    return ClampMixLevel(std::stoi(GetText(edit)));
  } catch (...) {
    return ClampMixLevel(static_cast<int32_t>(SendMessageW(updown, UDM_GETPOS32, 0, 0)));
  }
}

void TSettingsForm::CheckBox4Click() {
  SettingsDialogValues v;
  v.AutoStart = Checked(CheckBox4);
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
  host_.SkinChanged();
  ApplyPalette();
}

void TSettingsForm::ComboBox3Change() {
  const int type = Sel(ComboBox3);
  PageControl2.Select(type == 1 || type == 2 ? type - 1 : 2);
  const bool on = type == 1 || type == 2;
  for (HWND c : {Label1, Label2, Label3, ComboBox1, ComboBox2}) EnableWindow(c, on);
}

void TSettingsForm::ComboBox9Change() { SetHint(ComboBox9, host_.ExpandFileTemplateNow(GetText(ComboBox9), "mp4")); }

void TSettingsForm::ComboBox10Change() {
  std::string ext = GetText(ComboBox11);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  SetHint(ComboBox10, host_.ExpandFileTemplateNow(GetText(ComboBox10), ext));
}

void TSettingsForm::JvDirectoryEdit1Change() { SetHint(JvDirectoryEdit1, GetText(JvDirectoryEdit1)); }
void TSettingsForm::JvDirectoryEdit2Change() { SetHint(JvDirectoryEdit2, GetText(JvDirectoryEdit2)); }

void TSettingsForm::cbxVclStylesChange() {
  SettingsDialogValues v;
  v.SkinName = GetText(cbxVclStyles);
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
  try {
    stored = state_.Store->ReadString("Settings\\RecAudioSourceID", "");
  } catch (...) {
  }
  SendMessageW(ComboBoxAudioSource, CB_RESETCONTENT, 0, 0);
  std::vector<AudioInputDevice> devices;
  try {
    devices = EnumerateAudioInputDevices();
  } catch (...) {
  }
  const AudioSourceList list = BuildAudioSourceList(devices, stored);
  for (const auto& e : list.entries)
    SendMessageW(ComboBoxAudioSource, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(e).c_str()));
  SetSel(ComboBoxAudioSource, list.selected);
  ComboBoxAudioSourceChange();
}

void TSettingsForm::ComboBoxAudioSourceChange() {
  const int i = Sel(ComboBoxAudioSource);
  SetHint(ComboBoxAudioSource, i >= 0 ? AudioEntryName(ItemText(ComboBoxAudioSource, i)) : std::string());
}

void TSettingsForm::ComboBoxAudioSourceDrawItem(const DRAWITEMSTRUCT& d) {
  const bool enabled = IsWindowEnabled(ComboBoxAudioSource);
  const bool selected = (d.itemState & ODS_SELECTED) && enabled;
  COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  if (!enabled) back = RGB(0xCC, 0xCC, 0xCC), text = GetSysColor(COLOR_GRAYTEXT);
  UniqueGdiObject brush(CreateSolidBrush(back));
  FillRect(d.hDC, &d.rcItem, static_cast<HBRUSH>(brush.get()));
  if (d.itemID == static_cast<UINT>(-1)) return;
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, text);
  RECT r = d.rcItem;
  r.left += 2;
  const std::wstring name = Widen(AudioEntryName(ItemText(ComboBoxAudioSource, static_cast<int>(d.itemID))));
  DrawTextW(d.hDC, name.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if ((d.itemState & ODS_FOCUS) && enabled) DrawFocusRect(d.hDC, &d.rcItem);
}

// Marks the combinations the system will not register (another program holds them).
void TSettingsForm::CheckHotkeys() {
  std::vector<std::string> taken;
  const std::pair<HWND, HWND> fields[] = {{JvHotKey1, Label6},  {JvHotKey2, Label7}, {JvHotKey3, Label8},
                                          {JvHotKey7, Label12}, {JvHotKey4, Label9}, {JvHotKey5, Label10},
                                          {JvHotKey6, Label11}, {JvHotKey8, Label30}};
  for (const auto& [field, label] : fields) {
    const ShortcutKeys k = SplitShortcut(HotKeyEdit::Code(field));
    bool refused = false;
    if (k.vk) {
      UINT mods = MOD_NOREPEAT;
      if (k.shift) mods |= MOD_SHIFT;
      if (k.ctrl) mods |= MOD_CONTROL;
      if (k.alt) mods |= MOD_ALT;
      constexpr int kProbeId = 0xBFFF;
      refused = !RegisterHotKey(hwnd_, kProbeId, mods, k.vk);
      if (!refused) UnregisterHotKey(hwnd_, kProbeId);
    }
    HotKeyEdit::SetWarning(field, refused);
    if (refused) {
      std::string what = GetText(label);
      if (!what.empty() && what.back() == ':') what.pop_back();
      taken.push_back(ShortcutToText(HotKeyEdit::Code(field)) + " (" + what + ")");
      if (!loading_) WriteLog("Err - Hotkey in use by another program: " + taken.back());
    }
  }
  std::string note;
  if (!taken.empty()) {
    note = host_.Translate("Another program uses these keys; choose other ones:") + " ";
    for (size_t i = 0; i < taken.size(); ++i) note += (i ? ", " : "") + taken[i];
  }
  SetText(HotkeyNote, note);
}

void TSettingsForm::BrowseFolder(HWND edit) {
  const std::wstring title = Widen(kFolderBrowserTitle);
  BROWSEINFOW bi{};
  bi.hwndOwner = hwnd_;
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  ComInit com(COINIT_APARTMENTTHREADED);
  if (PIDLIST_ABSOLUTE id = SHBrowseForFolderW(&bi)) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(id, path)) {
      SetText(edit, Narrow(path));
      if (edit == JvDirectoryEdit1) JvDirectoryEdit1Change();
      else JvDirectoryEdit2Change();
    }
    CoTaskMemFree(id);
  }
}

void TSettingsForm::BrowsePicture() {
  wchar_t file[MAX_PATH] = {};
  const std::wstring current = Widen(GetText(JvFilenameEdit1));
  wcsncpy(file, current.c_str(), MAX_PATH - 1);
  static const wchar_t kFilter[] = L"PNG file\0*.png\0JPEG file\0*.jpg\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameW(&ofn)) SetText(JvFilenameEdit1, Narrow(file));
}

// ---------------------------------------------------------------------------------------

void TSettingsForm::OnCommand(HWND c, UINT code) {
  if (code == BN_CLICKED) {
    if (c == CheckBox3) CheckBox3Click();
    if (c == CheckBoxMicMix) CheckBoxMicMixClick();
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
      if (lp == 0 || id == IDCANCEL || id == IDOK) {
        // Escape closes like "Cancel"; Enter does not apply by accident.
        if (id == IDCANCEL) rkGlassButton1Click();
        return true;
      }
      OnCommand(reinterpret_cast<HWND>(lp), HIWORD(wp));
      return true;
    }
    case kTemplateChanged:
      if (wp) ComboBox10Change();
      else ComboBox9Change();
      return true;
    case kCloseDialog: DestroyWindow(hwnd_); return true;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->hwndFrom == PageControl1.Tabs() && hdr->code == TCN_SELCHANGE) {
        PageControl1.Select(TabCtrl_GetCurSel(PageControl1.Tabs()));
        return true;
      }
      return false;
    }
    case WM_MEASUREITEM: {
      // Owner-drawn lists as tall as the plain ones in the dialog's font.
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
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
          UniqueGdiObject f(MakeFont(Scale(12), FW_NORMAL, face.c_str()));
          SelectObjectScope sf(d.hDC, f.get());
          SetBkMode(d.hDC, TRANSPARENT);
          SetTextColor(d.hDC, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
          RECT r = d.rcItem;
          r.left += 3;
          DrawTextW(d.hDC, face.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
      } else if (d.hwndItem == SpeedButton2) {
        DrawFrameControl(d.hDC, const_cast<RECT*>(&d.rcItem), DFC_BUTTON,
                         DFCS_BUTTONPUSH | ((d.itemState & ODS_SELECTED) ? DFCS_PUSHED : 0));
        // A play triangle, 16 x 16 at 96 pixels per inch.
        const int g = Scale(10), cx = (d.rcItem.left + d.rcItem.right) / 2, cy = (d.rcItem.top + d.rcItem.bottom) / 2;
        POINT tri[3] = {{cx - g / 3, cy - g / 2}, {cx - g / 3, cy + g / 2}, {cx + g / 2, cy}};
        UniqueGdiObject b(CreateSolidBrush(IsWindowEnabled(SpeedButton2) ? RGB(0x20, 0x80, 0x20) : GetSysColor(COLOR_GRAYTEXT)));
        SelectObjectScope sb(d.hDC, b.get());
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
      if (c == VersionLabel) {
        SetTextColor(dc, RGB(0x9A, 0x9A, 0x9A));
        *result = reinterpret_cast<LRESULT>(headerBrush_.get());
        return true;
      }
      if (c == JvHotLink4) SetTextColor(dc, RGB(0x80, 0x80, 0x80));
      if (c == HotkeyNote) SetTextColor(dc, RGB(0xC0, 0, 0));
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
    case WM_CLOSE: rkGlassButton1Click(); return true;
    case WM_SHOWWINDOW:
      if (wp) FormShow();
      return false;
  }
  return false;
}

void ShowSettingsDialog(HWND owner, AppState& state, SettingsHost& host, const std::function<void(HWND)>& opened) {
  TSettingsForm form(state, host);
  if (!form.Create(owner)) {
    WriteLog("Err - Settings window could not be created.");
    return;
  }
  if (opened) opened(form.Handle());
  RunModal(form.Handle(), owner);
}

}  // namespace krv
