#pragma once
// TSettingsForm: the modal settings dialog with its six pages.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/app_state.hpp"
#include "platform/handles_win.hpp"
#include "ui/settings_host.hpp"
#include "ui/settings_values.hpp"
#include "widgets/form_win.hpp"
#include "widgets/page_control_win.hpp"
#include "widgets/skin_win.hpp"

namespace krv {

inline constexpr const wchar_t* kSettingsFormClass = L"TSettingsForm";

class TSettingsForm;

// One control of the dialog as data: where it sits (at 96 pixels per inch, in rows of the
// page), what it is, and the setting it shows. Building, loading, reading and laying the
// controls out again at another density each run once over the table.
namespace settings_form {

enum class Kind {
  Label,        // static text; its "&" letter moves to the next field
  Check,        // check box: bool
  List,         // drop-down list of fixed items: int index
  Choice,       // drop-down list filled at run time by `fill`: the item's text
  EditList,     // editable combo box with one template item: text
  Text,         // edit field: text
  Folder,       // read-only field with a "..." button: text
  File,         // read-only field with a "..." button: text
  Spin,         // number field with arrows, `min`..`max`: int
  Color,        // colour list: int colour
  Font,         // font list, recent names on top: text
  AudioSource,  // audio source list: the selected device's ID
  Microphone,   // the microphone mixed into the desktop sound: the device's name
  Hotkey,       // hotkey field: shortcut code
  Button,       // small push button
  Glass,        // glass button
  Note,         // multi-line static text
  Link,         // link label
};

using Value = std::variant<std::monostate, bool SettingsDialogValues::*, int32_t SettingsDialogValues::*,
                           std::string SettingsDialogValues::*, uint16_t SettingsDialogValues::*>;

// Where a control lives: a tab page of PageControl1, a page of the watermark's PageControl2,
// or the form itself (header and footer).
enum Parent : int { kForm = -1, kRecording = 0, kEffects, kScreenshot, kWatermark, kHotkeys, kProgram, kWmText = 10, kWmImage };

struct Row {
  Parent parent;
  const char* name;
  Kind kind;
  const char* caption;  // English, with its mnemonic
  int x, y, w, h;       // design pixels within the parent
  Value value = {};
  const std::vector<std::string>* items = nullptr;
  int min = 0, max = 0;
  DWORD style = 0;                            // extra window style
  HWND TSettingsForm::*field = nullptr;       // the handle's member, only for code that names it
  void (TSettingsForm::*fill)() = nullptr;    // Choice: fills the list
};

}  // namespace settings_form

class TSettingsForm : public Form {
 public:
  TSettingsForm(AppState& state, SettingsHost& host);
  bool Create(HWND owner);

  // Event handlers.
  void FormCreate();
  void FormShow();
  void savesettings_buttonClick();
  void rkGlassButton1Click();
  void rkGlassButton2Click();
  void rkGlassButton3Click();
  void helpbutClick();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void CheckBox3Click();
  void CheckBox4Click();
  void CheckBox7Click();
  void CheckBox9Click();
  void CheckBox10Click();
  void CheckBox11Click();
  void ComboBox3Change();
  void ComboBox9Change();
  void ComboBox10Change();
  void JvDirectoryEdit1Change();
  void JvDirectoryEdit2Change();
  void cbxVclStylesChange();
  void lang_comboChange();
  void ComboBoxAudioSourceChange();
  void CheckBoxMicMixClick();
  void PopulateMicrophones(const std::string& stored);
  void ComboBoxAudioSourceDrawItem(const DRAWITEMSTRUCT& d);
  void PopulateAudioSources();
  void FillSkins();

  // Keyboard use before the dialog manager: Tab order, Enter, Esc, page switching, mnemonics.
  bool PreTranslate(MSG& msg);

 protected:
  void OnCreate() override;
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void CreateControls();
  void CreateFonts();
  void Relayout();
  HWND ParentWindow(settings_form::Parent p) const;
  HWND ControlOf(const settings_form::Row& row) const;
  void LoadRows(const SettingsDialogValues& v, bool recordingPageOnly);
  void RunLoadHandlers(bool recordingPageOnly);
  void LoadControls(const SettingsDialogValues& v);
  void LoadRecordingPage(const SettingsDialogValues& v);
  void FillFonts(const std::string& chosen);
  std::vector<HWND> TabOrder() const;
  std::vector<HWND> ReadingOrder(HWND container) const;
  void MoveFocus(bool back);
  void SwitchPage(int delta);
  bool Mnemonic(wchar_t ch);
  void ShowHotkeyRefusal(HWND field, const std::string& reason);
  SettingsDialogValues ControlValues() const;
  void ApplyPalette();
  void CheckHotkeys();
  void OnCommand(HWND control, UINT code);
  void SetHint(HWND control, const std::string& text);
  void BrowseFolder(HWND edit);
  void BrowsePicture();
  std::string DocumentsProductFolderNow() const;

  AppState& state_;
  SettingsHost& host_;
  const SkinPalette* palette_ = nullptr;
  SkinPalette pagePalette_;  // the style's buttons on the page colour
  UniqueGdiObject font_, boldFont_, titleFont_, buttonFont_, smallFont_, linkFont_;
  UniqueGdiObject pageBrush_, headerBrush_;
  HWND tooltip_ = nullptr;
  PageControl PageControl1, PageControl2;
  bool loading_ = false;
  std::string hotkeyRefusal_;  // why the last press into a hotkey field was refused
  // Every created control with its design rectangle, for a new density.
  struct Placed {
    HWND hwnd;
    const settings_form::Row* row;
    RECT design;
    UniqueGdiObject* font;
  };
  std::vector<Placed> placed_;
  std::vector<std::pair<HWND, HWND>> buddies_;  // spin arrows and their fields
  int recentFontCount_ = 0;
  HWND lastFocus_ = nullptr;  // recently used names on top of the font list

 public:
  // Components, by their names.
  HWND HeaderLabel = nullptr, VersionLabel = nullptr, savesettings_button = nullptr, rkGlassButton1 = nullptr;
  // "Recording"
  HWND CheckBox2 = nullptr, Label14 = nullptr, ComboBox5 = nullptr, Label13 = nullptr, ComboBox4 = nullptr,
       Label17 = nullptr, ComboBox7 = nullptr, CheckBox3 = nullptr, ComboBoxAudioSource = nullptr, Label15 = nullptr,
       ComboBox6 = nullptr, CheckBox8 = nullptr, Label20 = nullptr, ComboBox9 = nullptr, helpbut = nullptr,
       Label16 = nullptr, JvDirectoryEdit1 = nullptr, JvDirectoryEdit1Button = nullptr, rkGlassButton3 = nullptr,
       rkGlassButton2 = nullptr, CheckBoxMicMix = nullptr, ComboBoxMicDevice = nullptr, LabelDesktopLevel = nullptr,
       EditDesktopLevel = nullptr, LabelMicLevel = nullptr, EditMicLevel = nullptr;
  // "Effects"
  HWND CheckBox1 = nullptr, CheckBox9 = nullptr, Label28 = nullptr, JvColorComboBox3 = nullptr, Label29 = nullptr,
       ComboBox12 = nullptr, CheckBox10 = nullptr, ComboBox13 = nullptr, SpeedButton2 = nullptr;
  // "Screenshot"
  HWND CheckBox6 = nullptr, Label22 = nullptr, ComboBox11 = nullptr, Label21 = nullptr, ComboBox10 = nullptr,
       SpeedButton1 = nullptr, Label23 = nullptr, JvDirectoryEdit2 = nullptr, JvDirectoryEdit2Button = nullptr;
  // "Watermark"
  HWND Label4 = nullptr, ComboBox3 = nullptr, Label1 = nullptr, Label2 = nullptr, ComboBox1 = nullptr,
       Label3 = nullptr, ComboBox2 = nullptr, Label24 = nullptr, Edit1 = nullptr, Label25 = nullptr,
       JvFontComboBox1 = nullptr, Label26 = nullptr, JvSpinEdit1 = nullptr, JvSpinEdit1Updown = nullptr,
       Label27 = nullptr, JvColorComboBox1 = nullptr, CheckBox7 = nullptr, JvColorComboBox2 = nullptr,
       Label5 = nullptr, JvFilenameEdit1 = nullptr, JvFilenameEdit1Button = nullptr;
  // "Hotkeys": JvHotKey1..7 in the order RF, RA, RW, RS(7), SF(4), SA(5), SW(6).
  HWND Label6 = nullptr, Label7 = nullptr, Label8 = nullptr, Label12 = nullptr, Label9 = nullptr, Label10 = nullptr,
       Label11 = nullptr, JvHotKey1 = nullptr, JvHotKey2 = nullptr, JvHotKey3 = nullptr, JvHotKey4 = nullptr,
       JvHotKey5 = nullptr, JvHotKey6 = nullptr, JvHotKey7 = nullptr, JvHotKey8 = nullptr, Label30 = nullptr, HotkeyNote = nullptr;
  // "Program"
  HWND CheckBox4 = nullptr, CheckBox5 = nullptr, CheckBox12 = nullptr, Label18 = nullptr, lang_combo = nullptr,
       CheckBox11 = nullptr, cbxVclStyles = nullptr, JvHotLink4 = nullptr;

 private:
  std::vector<HWND> glassButtons_;
};

// Advanced settings: the dialog shown modally over `owner` (the caller clears the hotkeys
// before and reloads settings, hotkeys and translation after).
// Shows the dialog modally; `opened` gets its window once it exists (to close it from outside).
void ShowSettingsDialog(HWND owner, AppState& state, SettingsHost& host, const std::function<void(HWND)>& opened = {});

}  // namespace krv
