#pragma once
// TFrameSelectForm: the recording frame. A borderless, topmost, never-activated window around
// the captured area: a dotted outline (Shape1) for areas and windows, a banner naming the stop
// hotkey (JvLabel2) for full displays, and the countdown veil with its label (JvLabel1).
// Grey (128, 128, 128) is its colour key, so the inside shows through once counting is over.
#include <windows.h>

#include <functional>
#include <string>

#include "recording/recording_services.hpp"
#include "widgets/form_win.hpp"

namespace krv {

inline constexpr const wchar_t* kFrameSelectFormClass = L"TFrameSelectForm";

class TFrameSelectForm : public Form, public RecordingFrameView {
 public:
  TFrameSelectForm();
  ~TFrameSelectForm() override;

  bool Create();
  // Tick handlers of Banner_timer, clickFIX and the recorder's stop guard (kept here with the
  // recording's other timers).
  void SetTimerHandlers(std::function<void()> bannerTick, std::function<void()> clickFixTick,
                        std::function<void()> stopGuardTick = {});
  FormTimer& Banner_timer() { return *bannerTimer_; }
  FormTimer& clickFIX() { return *clickFixTimer_; }
  FormTimer& StopGuard() { return *stopGuardTimer_; }

  // RecordingFrameView
  void SetBounds(const Rect& bounds) override;
  Rect Bounds() override;
  void SetBanner(bool visible, const std::string& text) override;
  void SetOutlineVisible(bool visible) override;
  void ShowCountdownLabel(const std::string& text) override;
  void HideCountdownLabel() override;
  void SetVeil(bool on) override;
  void SetBlend(bool on, uint8_t alpha) override;
  void ShowNoActivate() override;
  void Hide() override;
  bool Visible() override;
  bool Exists() override { return hwnd_ != nullptr; }

  bool ColorKeyOn() const { return colorKey_; }
  bool BlendOn() const { return blend_; }
  COLORREF BackgroundColor() const { return background_; }

 protected:
  void OnCreate() override;
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void ApplyLayering();
  void Paint(HDC dc);
  void LayoutLabels();

  HWND JvLabel1 = nullptr, JvLabel2 = nullptr;
  FormTimer* bannerTimer_ = nullptr;
  FormTimer* clickFixTimer_ = nullptr;
  FormTimer* stopGuardTimer_ = nullptr;
  std::function<void()> onBanner_, onClickFix_, onStopGuard_;
  HFONT countdownFont_ = nullptr, bannerFont_ = nullptr;
  bool outline_ = true;
  bool colorKey_ = true;
  bool blend_ = false;
  BYTE alpha_ = 255;
  COLORREF background_ = RGB(128, 128, 128);
};

}  // namespace krv
