#pragma once
// TVideoPrevForm: the modal video editor. A video area (OPanel holding IPanel holding the
// player's panel), the position bar, the two-thumb range slider, the start and end time
// pickers and the buttons; "Cut Video" hands the range to the cut job.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/app_state.hpp"
#include "editor/editor_host.hpp"
#include "editor/mplayer_win.hpp"
#include "editor/video_cut.hpp"
#include "widgets/form_win.hpp"

namespace krv {

// Values of the editor that outlive its window (kept for the whole run of the program).
struct EditorRunState {
  int32_t EditorVolume = 50;
  bool SeekDragging = false;
};

class TVideoPrevForm : public Form {
 public:
  TVideoPrevForm(AppState& state, EditorHost& host, EditorRunState& run);
  ~TVideoPrevForm() override;

  // Creates the window (hidden); false when it could not be created.
  bool Create(HWND owner, bool topmost);
  // FormShow, then the modal loop until the window is gone. False when showing failed.
  bool ShowModal();

  TMPlayer* MPlayer() { return FMPlayer ? &FMPlayer->Player() : nullptr; }
  void LoadVideo(const std::string& filename);
  void SetCaption(const std::string& text) { SetText(hwnd_, text); }
  // The editor's range as the cut job takes it.
  TimeOfDaySecs StartTime() const;
  TimeOfDaySecs EndTime() const;
  // The loaded media's length in seconds as the player last reported it; 0 when unknown.
  double MediaLength() const { return mediaLength_; }
  // The cut job starts from the "Cut Video" button through this.
  std::function<void()> OnCutVideo;

 protected:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void CreateControls();
  void Layout();
  void FormCreate();
  bool FormShow();
  bool FormClose();
  void FormKeyPress(wchar_t key);
  void FormMouseWheel(int delta);
  void FixSize();
  void AdjustToNativeSize();
  int GetNativeWidth();
  int GetNativeHeight();
  int NativeSizeOf(const char* label);
  void PlayerProgress();
  void PlayerTimer();
  void PlayerPropChange(int index);
  void PlayerPlayEnd();
  void PauseVideo(bool option);
  void SetVolumeRel(int increment);
  void SetCursorVisible(bool show);
  void SetPlayButton(bool playing);
  void Timer1Timer();
  void timer_mouse_hideTimer();
  void IPanelDblClick();
  void IPanelMouseDown();
  void IPanelMouseMove();
  void play_buttonClick();
  void stop_buttonClick();
  void rkGlassButton6Click();
  void reset_slidersClick();
  void rkGlassButton2Click();
  void Button1Click();
  void Play1Click();
  void Stop1Click();
  void Mutevolume1Click();
  void Playselectiononly1Click();
  void starttimeChange();
  void endtimeChange();
  void mkRangeSlider1MinPosChange(int value);
  void mkRangeSlider1MaxPosChange(int value);
  void JvTrackBar1MouseDown();
  void JvTrackBar1MouseUp();
  void mkRangeSlider1MouseUp();
  void OpenFile(const std::string& filename, bool unpause);
  // Runs a player action; a refusal is shown as the program shows any error.
  void Guard(const std::function<void()>& action);
  void ShowRefusal(const std::string& text);
  bool HasFocus(HWND control) const;
  void SetPicker(HWND picker, const TimeOfDaySecs& t);
  TimeOfDaySecs Picker(HWND picker) const;
  std::string Tr(const std::string& s) { return host_.Translate(s); }

  AppState& state_;
  EditorHost& host_;
  EditorRunState& run_;
  std::unique_ptr<MPlayerWin> FMPlayer;
  bool FNativeSize = true;
  bool closing_ = false;
  double mediaLength_ = 0;
  std::deque<std::string> refusals_;

  HWND pnlBottom = nullptr, Label1 = nullptr, Label2 = nullptr, Label3 = nullptr, current_position_label = nullptr;
  HWND mkRangeSlider1 = nullptr, starttime = nullptr, endtime = nullptr, JvTrackBar1 = nullptr;
  HWND play_button = nullptr, stop_button = nullptr, rkGlassButton6 = nullptr, reset_sliders = nullptr;
  HWND rkGlassButton1 = nullptr, rkGlassButton2 = nullptr, Button1 = nullptr, OPanel = nullptr, IPanel = nullptr;
  HMENU PopupMenu1 = nullptr, PopupMenu2 = nullptr;
  FormTimer* timer_mouse_hide = nullptr;
  FormTimer* Timer1 = nullptr;
  HFONT buttonFont_ = nullptr, labelFont_ = nullptr, positionFont_ = nullptr;
};

}  // namespace krv
