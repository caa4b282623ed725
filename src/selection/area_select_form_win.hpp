#pragma once
// TFormAreaSelect: the area selection overlay. A borderless, topmost, colour-keyed window over
// the selected display; the frame (PanelSizeable) is a clear hole through it, the toolbar
// (FlatPanel1) carries the X/Y/W/H fields, the preset list and the action buttons. Created
// once and shown modally per use; the frame carries over between uses.
#include <windows.h>

#include <functional>
#include <memory>

#include "base/app_state.hpp"
#include "platform/handles_win.hpp"
#include "selection/area_geometry.hpp"
#include "selection/selection_host.hpp"
#include "widgets/form_win.hpp"

namespace krv {

inline constexpr const wchar_t* kAreaSelectClass = L"TFormAreaSelect";
inline constexpr COLORREF kOverlayKey = RGB(255, 0, 255);
inline constexpr COLORREF kOverlayColor = RGB(192, 192, 192);

class TFormZoom;

// A child window of a form whose messages go to a handler of the form.
class ChildPanel : public Form {
 public:
  using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
  bool Create(const wchar_t* className, HWND parent, DWORD style, HCURSOR cursor, Handler handler);

 protected:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  Handler handler_;
};

class TFormAreaSelect : public Form {
 public:
  TFormAreaSelect(AppState& state, SelectionHost& host);
  ~TFormAreaSelect() override;

  bool Create();  // FormCreate
  // Shows the overlay modally; returns when it closes. `forScreenshot` shows "Capture"
  // instead of "Select". The overlay is an activity (BusyState 4 or 5) while it shows.
  void ShowModal(bool forScreenshot);
  // Hides and closes the overlay (the modal loop ends).
  void CloseOverlay();
  bool Visible() const { return IsWindowVisible(hwnd_) != FALSE; }
  void DestroyMagnifier();

  // Flags read by the magnifier.
  bool OverlayDragActive = false;
  bool PresetApplying = true;
  bool SizeListOpen = false;
  Rect ToolbarOnScreen() const;
  Rect OverlayBounds() const;

  // State visible to tests.
  Rect Selection() const { return FSelection; }
  BYTE Opacity() const { return alpha_; }
  TFormZoom* Magnifier() { return magnifier_.get(); }

  // Actions (also reached through their buttons and keys).
  void FlatButton1Click();  // "Select"
  void FlatButton3Click();  // "Capture"
  void FlatButton2Click();  // "Cancel"

 protected:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void CreateToolbar();
  void ApplyFonts();
  void FormShow();
  void FormClose();
  bool FormKeyPress(WPARAM key);  // true when consumed
  void SetOpacity(BYTE alpha);
  void PaintBox1MouseDown(Point p);
  void PaintBox1MouseMove(Point p);
  void PaintBox1MouseUp(Point p);
  void PaintBox1Paint(HDC dc);
  void PanelSizeableMouseDown();
  void PanelSizeablePaint(HDC dc);
  void SetFrame(const Rect& r);
  Rect FrameBounds() const;
  void Synchronise();
  void FieldChanged(int field);
  void FlatComboBox1Change();
  void SetField(int field, int32_t value);
  int32_t FieldValue(int field) const;
  void SetFieldLimits(const FieldLimits& limits);
  void LayoutToolbar();
  bool PanelMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  bool ToolbarMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

  AppState& state_;
  SelectionHost& host_;
  bool FSelecting = false;
  Rect FSelection;
  int32_t PanelSizeable_Top = 0, PanelSizeable_Left = 0;
  Point anchor_;
  bool paintBoxVisible_ = true;
  bool forScreenshot_ = false;
  bool closeRequested_ = false;
  bool settingFields_ = false;
  BYTE alpha_ = 100;
  int32_t displayWidth_ = 0;
  FieldLimits limits_;
  std::unique_ptr<TFormZoom> magnifier_;

  ChildPanel panel_, toolbar_;
  HWND PanelSizeable = nullptr, FlatPanel1 = nullptr;
  HWND labels_[4] = {};
  HWND spins_[4] = {};    // spin_X, spin_Y, spin_W, spin_H (edit fields)
  HWND updowns_[4] = {};
  HWND FlatComboBox1 = nullptr, FlatButton1 = nullptr, FlatButton3 = nullptr, FlatButton2 = nullptr;
  HWND tooltip_ = nullptr;
  HFONT toolbarFont_ = nullptr;
  UniqueGdiObject toolbarBrush_;
  HCURSOR drawCursor_ = nullptr;
};

}  // namespace krv
