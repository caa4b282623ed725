/*
 * Builds and runs two resizable tool windows, one that collects log lines in a read-only edit
 * control and one that lists name and value pairs. Each constructor creates the form, then its
 * controls, then calls Layout, which WM_SIZE calls again later. Close, Esc and the title bar's
 * button only hide a window, so its controls keep their content and can be filled while out of
 * sight. The font is made in the constructor and freed on WM_DESTROY.
 */
#include "editor/player_tools_win.hpp"

#include <commctrl.h>

#include "platform/text_win.hpp"

namespace krv {
namespace {

// Passed as the menu argument when the buttons are created and returned in the low word of
// WM_COMMAND's wParam.
constexpr int kBtnClear = 1, kBtnClose = 2;

// The system's message font at 12 pixels for 96 dpi; at 144 dpi the height becomes -18. The
// negative sign asks for character height rather than cell height. The caller owns the font and
// must delete it.
HFONT DialogFont(int dpi) {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
  m.lfMessageFont.lfHeight = -MulDiv(12, dpi, 96);
  return CreateFontIndirectW(&m.lfMessageFont);
}

// Centres over whichever window is in the foreground. With an owner from 100 to 900 and a window
// 400 wide, the left edge is 100 + (800 - 400) / 2 = 300.
void CentreOnMainForm(HWND hwnd) {
  RECT r, o;
  GetWindowRect(hwnd, &r);
  HWND owner = GetForegroundWindow();
  // Falls back to the work area if there is no foreground window, if it is this window itself, or
  // if its rectangle can't be read; o is filled on each path before it is used.
  if (!owner || owner == hwnd || !GetWindowRect(owner, &o)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &o, 0);
  const int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(hwnd, HWND_TOP, o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, 0, 0,
               SWP_NOSIZE);
}

}  // namespace

TfrmLog::TfrmLog() {
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
  CreateForm(L"TfrmLog", L"Log player", style, WS_EX_TOOLWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr);
  SetWindowPos(hwnd_, nullptr, 0, 0, Scale(489), Scale(301), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  font_ = DialogFont(Dpi());
  mm = AddUncaptionedControl("mm", CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                                       ES_AUTOVSCROLL,
                                                   0, 0, 0, 0, hwnd_, nullptr, nullptr, nullptr));
  // Zero raises the edit control's text limit to its maximum, so that a long log is not cut off at
  // the default.
  SendMessageW(mm, EM_SETLIMITTEXT, 0, 0);
  pnl = AddUncaptionedControl("pnl", CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                                                     nullptr, nullptr, nullptr));
  // Starts disabled because the log is empty; Add enables it and DoClearClick disables it again.
  btnClear = AddControl("btnClear", CreateWindowExW(0, L"BUTTON", L"C&lear", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED,
                                                    0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(kBtnClear), nullptr, nullptr));
  btnClose = AddControl("btnClose", CreateWindowExW(0, L"BUTTON", L"&Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                                    0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(kBtnClose), nullptr, nullptr));
  // The panel is left out because it shows no text.
  for (HWND c : {mm, btnClear, btnClose}) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  // The controls were created with no size, and a WM_SIZE before this point would have found some
  // of them still null.
  Layout();
}

// Keeps a strip of 36 scaled pixels at the bottom for the buttons and gives the rest to the text.
// At 96 dpi and a client width of 400, Close starts at 400 - 6 - 80 = 314 and Clear at 400 - 2 *
// 86 = 228, both 5 pixels below the top of the strip.
void TfrmLog::Layout() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int ph = Scale(36), bw = Scale(80), bh = Scale(26), gap = Scale(6);
  MoveWindow(mm, 0, 0, rc.right, rc.bottom - ph, TRUE);
  MoveWindow(pnl, 0, rc.bottom - ph, rc.right, ph, TRUE);
  MoveWindow(btnClose, rc.right - gap - bw, rc.bottom - ph + (ph - bh) / 2, bw, bh, TRUE);
  MoveWindow(btnClear, rc.right - 2 * (gap + bw), rc.bottom - ph + (ph - bh) / 2, bw, bh, TRUE);
}

void TfrmLog::Add(const std::string& line) {
  const std::wstring w = Widen(line) + L"\r\n";
  const int len = GetWindowTextLengthW(mm);
  // An empty selection at the very end turns the replace into an append, without rewriting the
  // text already there. It also drops any selection the user had made.
  SendMessageW(mm, EM_SETSEL, len, len);
  // FALSE keeps the insertion out of the undo buffer.
  SendMessageW(mm, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(w.c_str()));
  EnableWindow(btnClear, TRUE);
}

void TfrmLog::DoClearClick() {
  SetWindowTextW(mm, L"");
  EnableWindow(btnClear, FALSE);
}

// Centres anew on each show, so a place the user dragged the window to is not kept. Moving comes
// before showing so that the window does not jump.
void TfrmLog::ShowCentred(bool visible) {
  if (visible) CentreOnMainForm(hwnd_);
  ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

bool TfrmLog::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_SIZE: Layout(); return true;
    case WM_GETMINMAXINFO: {
      auto* mi = reinterpret_cast<MINMAXINFO*>(lp);
      // Tracking sizes are in real pixels, hence the scaling.
      mi->ptMinTrackSize = {Scale(300), Scale(200)};
      return true;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == kBtnClear) DoClearClick();
      else if (LOWORD(wp) == kBtnClose || LOWORD(wp) == IDCANCEL) ShowWindow(hwnd_, SW_HIDE);
      else return false;
      return true;
    // Returning true keeps the default handling from destroying the window, which Add still needs.
    case WM_CLOSE: ShowWindow(hwnd_, SW_HIDE); return true;
    case WM_DESTROY:
      if (font_) DeleteObject(font_);
      // Cleared so that the font cannot be deleted twice; false lets the form do its own handling
      // of the message.
      font_ = nullptr;
      return false;
  }
  (void)result;
  return false;
}

// ---------------------------------------------------------------------------------------
TfrmProp::TfrmProp() {
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
  CreateForm(L"TfrmProp", L"Media properties", style, WS_EX_TOOLWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr);
  SetWindowPos(hwnd_, nullptr, 0, 0, Scale(293), Scale(317), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  font_ = DialogFont(Dpi());
  lstv = AddUncaptionedControl(
      "lstv", CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                              WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0, 0, 0, hwnd_,
                              nullptr, nullptr, nullptr));
  // List view styles of this kind can't be passed to CreateWindowExW and need a message of their
  // own.
  ListView_SetExtendedListViewStyle(lstv, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = Scale(120);
  // The structure wants a writable pointer, but inserting a column only reads the text.
  col.pszText = const_cast<wchar_t*>(L"Name");
  ListView_InsertColumn(lstv, 0, &col);
  col.cx = Scale(140);
  col.pszText = const_cast<wchar_t*>(L"Value");
  ListView_InsertColumn(lstv, 1, &col);
  pnl = AddUncaptionedControl("pnl", CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                                                     nullptr, nullptr, nullptr));
  btnClose = AddControl("btnClose", CreateWindowExW(0, L"BUTTON", L"&Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                                                    0, 0, hwnd_, reinterpret_cast<HMENU>(kBtnClose), nullptr, nullptr));
  for (HWND c : {lstv, btnClose}) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  Layout();
}

// The same arrangement as in the log window, with a single button at the right.
void TfrmProp::Layout() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int ph = Scale(36), bw = Scale(80), bh = Scale(26), gap = Scale(6);
  MoveWindow(lstv, 0, 0, rc.right, rc.bottom - ph, TRUE);
  MoveWindow(pnl, 0, rc.bottom - ph, rc.right, ph, TRUE);
  MoveWindow(btnClose, rc.right - gap - bw, rc.bottom - ph + (ph - bh) / 2, bw, bh, TRUE);
}

// Rebuilds the whole list, so the rows match the given list and nothing of an earlier one remains.
void TfrmProp::UpdateProps(const TMediaPropList& list) {
  ListView_DeleteAllItems(lstv);
  for (int i = 0; i < list.Count(); ++i) {
    // Both strings must outlive the calls below, which are given pointers into them.
    std::wstring label = Widen(list.GetPropLabel(i)), value = Widen(list.GetPropValue(i));
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = label.data();
    ListView_InsertItem(lstv, &item);
    // Column 1 is a subitem and can be set only once its row exists. The index i fits because the
    // list view does not sort.
    ListView_SetItemText(lstv, i, 1, value.data());
  }
}

void TfrmProp::ShowCentred(bool visible) {
  if (visible) CentreOnMainForm(hwnd_);
  ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

bool TfrmProp::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_SIZE: Layout(); return true;
    case WM_GETMINMAXINFO: {
      auto* mi = reinterpret_cast<MINMAXINFO*>(lp);
      mi->ptMinTrackSize = {Scale(100), Scale(200)};
      return true;
    }
    case WM_COMMAND:
      // IDCANCEL is what dialog keyboard handling sends for Esc.
      if (LOWORD(wp) == kBtnClose || LOWORD(wp) == IDCANCEL) ShowWindow(hwnd_, SW_HIDE);
      else return false;
      return true;
    case WM_CLOSE: ShowWindow(hwnd_, SW_HIDE); return true;
    case WM_DESTROY:
      if (font_) DeleteObject(font_);
      font_ = nullptr;
      return false;
  }
  (void)result;
  return false;
}

}  // namespace krv
