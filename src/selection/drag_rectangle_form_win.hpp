#pragma once
// TDragRectangleForm: the red frame that window picking lays over the window under the pointer,
// with a label in its middle that selects the window when clicked. Silver is its colour key,
// so the inside shows (and lets the mouse) through.
#include <windows.h>

#include <functional>
#include <string>

#include "platform/handles_win.hpp"
#include "widgets/form_win.hpp"

namespace krv {

inline constexpr const wchar_t* kDragRectangleClass = L"TDragRectangleForm";

class TDragRectangleForm : public Form {
 public:
  TDragRectangleForm();
  ~TDragRectangleForm() override;

  // onLabelClick: JvLabel1Click; onEscape: Esc while the frame has the keyboard.
  bool Create(HWND owner, std::function<void()> onLabelClick, std::function<void()> onEscape);
  HWND Label() const { return JvLabel1; }
  // Sets the label text and size (at most `maxWidth` wide) and centres it.
  void SetLabel(const std::string& text, int maxWidth);
  void ShowNoActivate();  // FormShow
  void Hide();
  bool Visible() const { return IsWindowVisible(hwnd_) != FALSE; }

 protected:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  bool LabelMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  void CentreLabel();

  HWND JvLabel1 = nullptr;
  UniqueGdiObject font_;
  bool hover_ = false;
  bool wrap_ = false;  // the text is wider than the frame allows
  std::function<void()> onLabelClick_, onEscape_;
};

}  // namespace krv
