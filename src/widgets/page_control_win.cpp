/*
 * Stacks child pages in the same place and shows one at a time, under a tab strip if captions are
 * given. Pages are siblings of the strip, laid over its display area, and PageProc passes their
 * controls' messages to the top-level window, so the form handles them like those of its own
 * controls. Pages are created hidden, so Select has to follow Create. The captions live in the tab
 * control itself, and FitTabs adapts the padding to them.
 */
#include "widgets/page_control_win.hpp"

#include <commctrl.h>

#include "platform/text_win.hpp"

namespace krv {
namespace {

constexpr const wchar_t* kPageClass = L"KrvPage";

LRESULT CALLBACK PageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The result goes back to the control, which needs it for the WM_CTLCOLOR brushes, for
      // example. The test against h keeps a page without a parent from sending to itself forever.
      if (HWND root = GetAncestor(h, GA_ROOT); root && root != h) return SendMessageW(root, msg, wp, lp);
      break;
    case WM_ERASEBKGND: {
      // The page takes the form's colour, which the form gives through WM_CTLCOLORSTATIC.
      RECT rc;
      GetClientRect(h, &rc);
      HBRUSH b = reinterpret_cast<HBRUSH>(SendMessageW(GetAncestor(h, GA_ROOT), WM_CTLCOLORSTATIC, wp,
                                                       reinterpret_cast<LPARAM>(h)));
      FillRect(reinterpret_cast<HDC>(wp), &rc, b ? b : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

HWND PageControl::CreatePage(HWND parent, int x, int y, int w, int h) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), kPageClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PageProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kPageClass;
    RegisterClassExW(&wc);
  }
  // WS_EX_CONTROLPARENT lets Tab navigation of the dialog reach the controls inside the page.
  return CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"", WS_CHILD | WS_CLIPCHILDREN, x, y, w, h, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// With captions there is one page per caption and `pages` is ignored; without them no strip is
// made and the pages fill `b`.
void PageControl::Create(HWND parent, RECT b, const std::vector<std::string>& captions, int pages, HFONT font) {
  RECT area = b;
  if (!captions.empty()) {
    tabs_ = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, b.left, b.top,
                            b.right - b.left, b.bottom - b.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (font) SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (size_t i = 0; i < captions.size(); ++i) {
      std::wstring w = Widen(captions[i]);
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = w.data();
      SendMessageW(tabs_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // Done before the display area is asked for, because the padding can change the height of the
    // tab row.
    FitTabs();
    // The display area comes out relative to the strip, so the strip's own position is added:
    // b.left 10 and disp.left 4 put the pages at 14.
    RECT disp{0, 0, b.right - b.left, b.bottom - b.top};
    TabCtrl_AdjustRect(tabs_, FALSE, &disp);
    area = {b.left + disp.left, b.top + disp.top, b.left + disp.right, b.top + disp.bottom};
    pages = static_cast<int>(captions.size());
  }
  for (int i = 0; i < pages; ++i) {
    HWND p = CreatePage(parent, area.left, area.top, area.right - area.left, area.bottom - area.top);
    // Above the tab strip in the z-order, so the strip does not paint over the page.
    SetWindowPos(p, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    pages_.push_back(p);
  }
}

void PageControl::SetBounds(RECT b, HFONT font) {
  RECT area = b;
  if (tabs_) {
    // The tab height depends on the font, so it is set before the display area is computed. A null
    // font keeps the present one.
    if (font) SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowPos(tabs_, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT disp{0, 0, b.right - b.left, b.bottom - b.top};
    TabCtrl_AdjustRect(tabs_, FALSE, &disp);
    area = {b.left + disp.left, b.top + disp.top, b.left + disp.right, b.top + disp.bottom};
  }
  for (HWND p : pages_)
    SetWindowPos(p, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// An index out of range changes nothing. TabCtrl_SetCurSel sends no TCN_SELCHANGE, so this can be
// called from the handler of that notification.
void PageControl::Select(int index) {
  if (index < 0 || index >= Count()) return;
  selected_ = index;
  if (tabs_) TabCtrl_SetCurSel(tabs_, index);
  for (int i = 0; i < Count(); ++i) ShowWindow(pages_[static_cast<size_t>(i)], i == index ? SW_SHOW : SW_HIDE);
}

std::string PageControl::Caption(int index) const {
  if (!tabs_) return {};
  wchar_t buf[256] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buf;
  item.cchTextMax = 256;
  SendMessageW(tabs_, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return Narrow(buf);
}

// Needs the tab strip to exist; SetCaption checks that first. The text is copied because pszText
// takes a non-const pointer.
void PageControl::SetItemText(int index, const std::wstring& text) {
  std::wstring w = text;
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = w.data();
  SendMessageW(tabs_, TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

void PageControl::SetCaption(int index, const std::string& text) {
  if (!tabs_) return;
  SetItemText(index, Widen(text));
  FitTabs();
}

// Tries paddings from 6 down to 1, scaled from 96 dpi, and keeps the first with which the tabs
// fit, or 1 if none does. At 144 dpi the first two are 9 and 8 pixels. Starting at 6 again gives
// shorter captions their room back.
void PageControl::FitTabs() {
  const int count = TabCtrl_GetItemCount(tabs_);
  if (count == 0) return;
  RECT client;
  GetClientRect(tabs_, &client);
  HDC dc = GetDC(tabs_);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(tabs_, dc);
  for (int pad = 6; pad >= 1; --pad) {
    SendMessageW(tabs_, TCM_SETPADDING, 0, MAKELPARAM(MulDiv(pad, dpi, 96), MulDiv(3, dpi, 96)));
    // The new padding counts once the items are measured again.
    for (int i = 0; i < count; ++i) SetItemText(i, Widen(Caption(i)));
    RECT last{};
    TabCtrl_GetItemRect(tabs_, count - 1, &last);
    // The tabs stand in a single row, so if the last one ends inside the strip, the others do too.
    if (last.right <= client.right) return;
  }
}

}  // namespace krv
