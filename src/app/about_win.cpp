/*
 * Builds and runs the modal About dialog: a painted banner, a tab control with two pages of labels
 * and an OK button. ShowAboutDialog constructs the box, whose constructor creates the window;
 * OnCreate fills it, and HandleMessage paints it, switches pages and closes it while RunModal
 * runs. The labels of both pages are children of the dialog, not of the tab control, so a change
 * of tab just shows one list and hides the other. Painting sets the banner rectangle that the
 * mouse handler later tests.
 */
#include "app/about_win.hpp"

#include <commctrl.h>
#include <windowsx.h>

#include "base/diagnostics_win.hpp"
#include "app/res/resource_ids.h"
#include "base/settings.hpp"
#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"
#include "widgets/form_win.hpp"
#include "widgets/skin_win.hpp"

namespace krv {
namespace {

class AboutBox : public Form {
 public:
  // CreateForm is called from this constructor rather than the base's, so the object is already an
  // AboutBox and virtual calls made during creation reach the overrides below.
  explicit AboutBox(HWND owner) {
    const int w = ScaleToDpi(420), h = ScaleToDpi(300);
    RECT o{};
    GetWindowRect(owner, &o);
    // Centred on the primary monitor, which is what SM_CXSCREEN and SM_CYSCREEN measure: a box 420
    // wide on a screen 1920 wide starts at 750. The lower bound of 0 keeps the title bar in view
    // when the box is larger than the screen.
    const int x = std::max<int>(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
    const int y = std::max<int>(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
    CreateForm(kAboutWindowClass, L"About " + Widen(kProgramTitle), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
               WS_EX_TOPMOST, x, y, w, h, owner,
               static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_KORVANE), IMAGE_ICON, 0, 0,
                                             LR_DEFAULTSIZE | LR_SHARED)));
  }

 protected:
  void OnCreate() override {
    titleFont_.reset(CreateFontW(-ScaleToDpi(22), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                                 L"Calibri"));
    textFont_.reset(CreateFontW(-ScaleToDpi(14), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                                L"Tahoma"));
    RECT rc;
    GetClientRect(hwnd_, &rc);
    const int m = ScaleToDpi(10);
    tabs_ = AddControl("PageControl1", CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, m,
                                                      ScaleToDpi(70), rc.right - 2 * m,
                                                      rc.bottom - ScaleToDpi(70) - ScaleToDpi(46), hwnd_, nullptr,
                                                      GetModuleHandleW(nullptr), nullptr));
    SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(textFont_.get()), TRUE);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(L"About");
    TabCtrl_InsertItem(tabs_, 0, &item);
    item.pszText = const_cast<wchar_t*>(L"System");
    TabCtrl_InsertItem(tabs_, 1, &item);
    // TabCtrl_AdjustRect with FALSE reduces the tab control's client area to the part inside its
    // tabs and borders. The labels belong to the dialog, so the result is mapped to the dialog's
    // coordinates; otherwise they would sit too far up and left by the tab control's own offset.
    RECT page{};
    GetClientRect(tabs_, &page);
    TabCtrl_AdjustRect(tabs_, FALSE, &page);
    MapWindowPoints(tabs_, hwnd_, reinterpret_cast<POINT*>(&page), 2);

    // Row n starts n * 22 units below the top margin and is 20 high, so row 3 begins 66 units
    // down. SS_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
    auto label = [&](const char* name, const std::string& text, int row) {
      HWND l = CreateWindowExW(0, L"STATIC", Widen(text).c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, page.left + m,
                               page.top + m + row * ScaleToDpi(22), page.right - page.left - 2 * m, ScaleToDpi(20),
                               hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
      SendMessageW(l, WM_SETFONT, reinterpret_cast<WPARAM>(textFont_.get()), TRUE);
      return AddControl(name, l);
    };
    // The order counts: the click and colour handling find the web link as element 2.
    aboutPage_ = {label("VersionLabel", std::string("Version ") + kProgramVersion, 0),
                  label("ReleaseLabel", "Released on 10 August 2026", 1),
                  label("WebLabel", kProductWebPage, 2),
                  // The encoder we ship is a GPL build: its licence and source notice lie beside it.
                  label("EncoderLabel", "Encoder: FFmpeg, GNU GPL version 3", 3),
                  label("EncoderLicenseLabel", "Licence and source: MPlayer Addon\\ffmpeg-*.txt", 4)};
    // A static control reports clicks to its parent only with SS_NOTIFY.
    SetWindowLongPtrW(aboutPage_[2], GWL_STYLE, GetWindowLongPtrW(aboutPage_[2], GWL_STYLE) | SS_NOTIFY);
    systemPage_ = {label("WindowsLabel", "Windows " + GetWindowsVersionText(), 0),
                   label("DpiLabel", "Screen: " + std::to_string(ScreenDpi()) + " pixels per inch", 1)};
    for (HWND l : systemPage_) ShowWindow(l, SW_HIDE);

    ok_ = AddControl("OKButton", CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                                 rc.right - m - ScaleToDpi(90), rc.bottom - ScaleToDpi(38),
                                                 ScaleToDpi(90), ScaleToDpi(28), hwnd_,
                                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDOK)),
                                                 GetModuleHandleW(nullptr), nullptr));
    SendMessageW(ok_, WM_SETFONT, reinterpret_cast<WPARAM>(textFont_.get()), TRUE);
    // TabCtrl_SetCurSel sends no TCN_SELCHANGE, which is why the second page was hidden by hand
    // above.
    TabCtrl_SetCurSel(tabs_, 0);
  }

  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override {
    switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        RECT rc;
        GetClientRect(hwnd_, &rc);
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        // Banner: the program title on the product's colours; a click opens the web page.
        const SkinPalette& p = SkinByName("Ruby Graphite");
        // Kept for WM_LBUTTONUP, so a click is tested against what was last drawn. Before the
        // first paint the rectangle is empty and no point lies in it.
        banner_ = {0, 0, rc.right, ScaleToDpi(60)};
        UniqueGdiObject bg(CreateSolidBrush(p.window));
        FillRect(dc, &banner_, static_cast<HBRUSH>(bg.get()));
        RECT dot{ScaleToDpi(14), ScaleToDpi(16), ScaleToDpi(42), ScaleToDpi(44)};
        UniqueGdiObject accent(CreateSolidBrush(p.accent));
        {
          // The inner block ends these selections while the accent brush still exists, because a
          // GDI object must not be deleted while it is selected into a device context.
          SelectObjectScope sb(dc, accent.get());
          SelectObjectScope sp(dc, GetStockObject(NULL_PEN));
          Ellipse(dc, dot.left, dot.top, dot.right, dot.bottom);
        }
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        SelectObjectScope sf(dc, titleFont_.get());
        RECT tr{ScaleToDpi(54), 0, rc.right, banner_.bottom};
        DrawTextW(dc, Widen(kProgramTitle).c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        EndPaint(hwnd_, &ps);
        return true;
      }
      case WM_LBUTTONUP: {
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        if (PtInRect(&banner_, pt)) ShellOpen(hwnd_, kProductWebPage);
        return true;
      }
      case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        if (hdr->hwndFrom == tabs_ && hdr->code == TCN_SELCHANGE) {
          // TCN_SELCHANGE arrives after the selection has changed, so the current index is already
          // the new page.
          const bool about = TabCtrl_GetCurSel(tabs_) == 0;
          for (HWND l : aboutPage_) ShowWindow(l, about ? SW_SHOW : SW_HIDE);
          for (HWND l : systemPage_) ShowWindow(l, about ? SW_HIDE : SW_SHOW);
        }
        return false;
      }
      case WM_COMMAND:
        // IDCANCEL is what dialog keyboard handling sends for Escape.
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
          DestroyWindow(hwnd_);
          return true;
        }
        // The labels have no identifier of their own, so the link is recognised by the window
        // handle in lParam.
        if (reinterpret_cast<HWND>(lp) == aboutPage_[2] && HIWORD(wp) == STN_CLICKED) {
          ShellOpen(hwnd_, kProductWebPage);
          return true;
        }
        return false;
      case WM_CLOSE:
        DestroyWindow(hwnd_);
        return true;
      case WM_CTLCOLORSTATIC:
        // Labels sit on the tab page: no background of their own; the link is blue.
        if (reinterpret_cast<HWND>(lp) == aboutPage_[2]) SetTextColor(reinterpret_cast<HDC>(wp), RGB(0, 0x66, 0xCC));
        SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
        *result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        return true;
    }
    return false;
  }

 private:
  HWND tabs_ = nullptr, ok_ = nullptr;
  std::vector<HWND> aboutPage_, systemPage_;
  RECT banner_{};
  // WM_SETFONT does not pass ownership to the control, so the box keeps the fonts for as long as
  // it lives.
  UniqueGdiObject titleFont_, textFont_;
};

}  // namespace

// Returns silently when the window could not be created. The callback runs before the modal loop,
// so the caller already has the handle when it needs to close the box from outside.
void ShowAboutDialog(HWND owner, const std::function<void(HWND)>& opened) {
  AboutBox box(owner);
  if (!box.Handle()) return;
  if (opened) opened(box.Handle());
  RunModal(box.Handle(), owner);
}

}  // namespace krv
