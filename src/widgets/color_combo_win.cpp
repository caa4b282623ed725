/*
 * Keeps each colour as the bare item data of an owner-drawn combo box, so the list needs no
 * separate model: standard colours first, then added ones, with the custom entry last. A window
 * property remembers the last real colour, and Color falls back on it while the custom entry is
 * selected or nothing is. The parent form drives the rest by passing its draw and selection
 * messages to DrawItem and SelChanged, and calls PickIfCustom once a choice is final.
 */
#include "widgets/color_combo_win.hpp"

#include <commdlg.h>

#include <cwchar>

#include "platform/handles_win.hpp"

namespace krv {
namespace {

// Cannot collide with a colour: SetColor masks its input to 24 bits, so stored colours run from 0
// to 0xFFFFFF.
constexpr LPARAM kCustomItem = -1;
// Holds the colour plus one, because a missing property reads as null: black (0) is stored as 1
// and stays distinct from "none yet".
constexpr const wchar_t* kPrevProp = L"KrvColorComboPrev";
constexpr const wchar_t* kMarkProp = L"KrvColorCombo";

struct Named {
  COLORREF color;
  const wchar_t* name;
};
// Create adds the colours in this order, so it is also the order of the list; DrawItem takes the
// names from here.
constexpr Named kStandard[] = {
    {RGB(0, 0, 0), L"Black"},        {RGB(128, 0, 0), L"Maroon"},   {RGB(0, 128, 0), L"Green"},
    {RGB(128, 128, 0), L"Olive"},    {RGB(0, 0, 128), L"Navy"},     {RGB(128, 0, 128), L"Purple"},
    {RGB(0, 128, 128), L"Teal"},     {RGB(128, 128, 128), L"Gray"}, {RGB(192, 192, 192), L"Silver"},
    {RGB(255, 0, 0), L"Red"},        {RGB(0, 255, 0), L"Lime"},     {RGB(255, 255, 0), L"Yellow"},
    {RGB(0, 0, 255), L"Blue"},       {RGB(255, 0, 255), L"Fuchsia"}, {RGB(0, 255, 255), L"Aqua"},
    {RGB(255, 255, 255), L"White"},
};

int Count(HWND c) { return static_cast<int>(SendMessageW(c, CB_GETCOUNT, 0, 0)); }
LPARAM Data(HWND c, int i) { return SendMessageW(c, CB_GETITEMDATA, static_cast<WPARAM>(i), 0); }

// Expects a colour already reduced to 24 bits; the custom entry then matches nothing, and -1 means
// the colour is not listed.
int Find(HWND c, COLORREF color) {
  for (int i = 0; i < Count(c); ++i)
    if (Data(c, i) == static_cast<LPARAM>(color)) return i;
  return -1;
}

}  // namespace

// Without CBS_HASSTRINGS the list stores the lParam of CB_ADDSTRING as item data. Nothing is
// selected yet, so Color gives 0 until SetColor is called.
HWND ColorCombo::Create(HWND parent, int x, int y, int w, int h) {
  HWND c = CreateWindowExW(0, L"COMBOBOX", L"",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, x, y,
                           w, h, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  for (const auto& n : kStandard) SendMessageW(c, CB_ADDSTRING, 0, static_cast<LPARAM>(n.color));
  // Has to stay the last item, since SetColor inserts new colours at Count - 1.
  SendMessageW(c, CB_ADDSTRING, 0, kCustomItem);
  SetPropW(c, kMarkProp, reinterpret_cast<HANDLE>(1));
  return c;
}

// Selects a listed colour or adds it just before the custom entry: with the 16 standard colours
// and "Custom..." the count is 17, so the first new colour gets index 16 and "Custom..." moves to
// 17. CB_SETCURSEL sends no CBN_SELCHANGE, so the remembered colour is updated here too.
void ColorCombo::SetColor(HWND c, COLORREF color) {
  color &= 0xFFFFFF;
  int i = Find(c, color);
  if (i < 0) i = static_cast<int>(SendMessageW(c, CB_INSERTSTRING, static_cast<WPARAM>(Count(c) - 1), static_cast<LPARAM>(color)));
  SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  SetPropW(c, kPrevProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(color) + 1));
}

COLORREF ColorCombo::Color(HWND c) {
  const int i = static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0));
  const LPARAM d = i >= 0 ? Data(c, i) : kCustomItem;
  if (d != kCustomItem) return static_cast<COLORREF>(d);
  const auto prev = reinterpret_cast<UINT_PTR>(GetPropW(c, kPrevProp));
  return prev ? static_cast<COLORREF>(prev - 1) : 0;
}

void ColorCombo::SelChanged(HWND c) {
  // Passing over "Custom..." keeps the colour before it; the dialog waits for a real choice.
  const int i = static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0));
  if (i >= 0 && Data(c, i) != kCustomItem)
    SetPropW(c, kPrevProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(Data(c, i)) + 1));
}

bool ColorCombo::IsColorCombo(HWND c) { return c && GetPropW(c, kMarkProp) != nullptr; }

bool ColorCombo::PickIfCustom(HWND c) {
  const int i = static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0));
  if (i < 0 || Data(c, i) != kCustomItem) return false;
  // Shared by all combos for the life of the process, so the dialog's custom colour slots survive
  // from one call to the next.
  static COLORREF custom[16] = {};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = GetAncestor(c, GA_ROOT);
  // The custom entry is selected at this point, so Color returns the remembered colour and the
  // dialog opens on it.
  cc.rgbResult = Color(c);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  // Cancelled: back to the colour chosen before.
  SetColor(c, ChooseColorW(&cc) ? cc.rgbResult : Color(c));
  // Also true after a cancel: the dialog was shown, and the selection has left the custom entry
  // either way.
  return true;
}

void ColorCombo::DrawItem(const DRAWITEMSTRUCT& d) {
  RECT rc = d.rcItem;
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  const bool disabled = (d.itemState & ODS_DISABLED) != 0;
  FillRect(d.hDC, &rc, GetSysColorBrush(selected && !disabled ? COLOR_HIGHLIGHT : disabled ? COLOR_BTNFACE : COLOR_WINDOW));
  // An item number of -1 means there is no item to draw, as when nothing is selected; the
  // background alone is enough.
  if (d.itemID == static_cast<UINT>(-1)) return;
  const LPARAM data = Data(d.hwndItem, static_cast<int>(d.itemID));
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const int h = rc.bottom - rc.top;
  RECT text = rc;
  text.left += 4;
  wchar_t name[32] = L"Custom...";
  if (data != kCustomItem) {
    // The swatch is one and a half times as wide as the row is high: in a 16-pixel row it spans x
    // 3 to 27, and the text starts at 32.
    RECT sw{rc.left + 3, rc.top + 2, rc.left + 3 + h * 3 / 2, rc.bottom - 2};
    UniqueGdiObject brush(CreateSolidBrush(static_cast<COLORREF>(data)));
    FillRect(d.hDC, &sw, static_cast<HBRUSH>(brush.get()));
    FrameRect(d.hDC, &sw, GetSysColorBrush(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    text.left = sw.right + 5;
    const COLORREF c = static_cast<COLORREF>(data);
    // The hex form is the fallback for added colours, e.g. RGB(18, 52, 86) gives "#123456"; a
    // standard colour's name then overwrites it.
    std::swprintf(name, 32, L"#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    for (const auto& n : kStandard)
      if (n.color == c) std::swprintf(name, 32, L"%ls", n.name);
  }
  DrawTextW(d.hDC, name, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (d.itemState & ODS_FOCUS) DrawFocusRect(d.hDC, &rc);
}

}  // namespace krv
