#pragma once
// TFormZoom: the magnifier beside the pointer while the area overlay is open. Its tick is timed
// by a background thread and runs on the UI thread (a posted message).
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/handles_win.hpp"
#include "widgets/form_win.hpp"

namespace krv {

inline constexpr const wchar_t* kZoomFormClass = L"TFormZoom";

class TFormAreaSelect;

class TFormZoom : public Form {
 public:
  explicit TFormZoom(TFormAreaSelect& overlay);
  ~TFormZoom() override;  // FormDestroy

  bool Create(HWND owner);  // FormCreate
  void zoomTimerTimer();
  int ZoomIndex() const { return ZoomIndex_; }
  int Ticks() const { return ticks_; }

 protected:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void FormResize();
  void StopTimer();

  TFormAreaSelect& overlay_;
  int ZoomIndex_ = 3;
  int ticks_ = 0;
  HWND pnlMain = nullptr, tbZoomFactor = nullptr, chkCrosshair = nullptr;
  UniqueGdiObject image_;  // zoomImage's picture, rebuilt at the client size
  SIZE imageSize_{};
  bool imageShown_ = false;
  UniqueHandle stop_;
  std::atomic<DWORD> lastTickMs_{0};
  std::atomic<bool> tickPending_{false};
  std::thread timer_;  // JvThreadTimer1
};

}  // namespace krv
