#pragma once
// The player's two tool windows: "Log player" (every output line that is no answer) and
// "Media properties" (the property list of the current run). Closing only hides them.
#include <windows.h>

#include <string>

#include "editor/mplayer.hpp"
#include "widgets/form_win.hpp"

namespace krv {

class TfrmLog : public Form {
 public:
  TfrmLog();
  void Add(const std::string& line);
  void ShowCentred(bool visible);
  std::string Text() const { return GetText(mm); }

 protected:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void Layout();
  void DoClearClick();
  HWND mm = nullptr, pnl = nullptr, btnClear = nullptr, btnClose = nullptr;
  HFONT font_ = nullptr;
};

class TfrmProp : public Form {
 public:
  TfrmProp();
  void UpdateProps(const TMediaPropList& list);
  void ShowCentred(bool visible);

 protected:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void Layout();
  HWND lstv = nullptr, pnl = nullptr, btnClose = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace krv
