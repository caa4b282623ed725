/*
 * Runs a custom window class that turns key presses into a stored code. A key-down is combined
 * with the modifiers held, offered to the validator and, if taken, stored and reported through
 * onChange. Modifiers pressed alone just fill `pending`, which Text shows in place of the stored
 * code until a key completes it or the modifiers are released. The setters find the state through
 * the window handle and do nothing if there is none.
 */
#include "widgets/hotkey_edit_win.hpp"

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

// Owned by the window: Proc allocates it on WM_NCCREATE and deletes it on WM_NCDESTROY. A code of
// 0 means no combination.
struct HotKeyEditState {
  uint16_t code = 0;
  HotKeyEdit::Formatter formatter;
  std::function<void()> onChange;
  HotKeyEdit::Validator validator;
  std::function<void(const std::string&)> onRefused;
  bool warning = false;
  HFONT font = nullptr;
  // Modifiers held while no key is down yet, shown as "Ctrl+" while typing.
  std::string pending;
};

constexpr const wchar_t* kClass = L"KrvHotKeyEdit";
constexpr uint16_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

HotKeyEditState* StateOf(HWND h) { return reinterpret_cast<HotKeyEditState*>(GetWindowLongPtrW(h, GWLP_USERDATA)); }

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

bool IsModifier(WPARAM vk) {
  return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN || vk == VK_RWIN ||
         (vk >= VK_LSHIFT && vk <= VK_RMENU);
}

std::string Held() {
  return std::string(Down(VK_SHIFT) ? "Shift+" : "") + (Down(VK_CONTROL) ? "Ctrl+" : "") +
         (Down(VK_MENU) ? "Alt+" : "") + (Down(VK_LWIN) || Down(VK_RWIN) ? "Win+" : "");
}

std::string Text(const HotKeyEditState& s) {
  if (!s.pending.empty()) return s.pending;
  const std::string t = s.formatter ? s.formatter(s.code) : std::string();
  return t.empty() ? "None" : t;
}

// The text is stored as window text too, so GetWindowTextW returns what Paint draws.
void Refresh(HWND h, HotKeyEditState& s) {
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Widen(Text(s)).c_str()));
  InvalidateRect(h, nullptr, TRUE);
}

void Paint(HWND h, HotKeyEditState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  const bool enabled = IsWindowEnabled(h);
  FillRect(dc, &rc, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  SelectObjectScope sf(dc, s.font ? s.font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT) : s.warning ? RGB(0xD0, 0, 0) : GetSysColor(COLOR_WINDOWTEXT));
  RECT tr = rc;
  tr.left += 4;
  const std::wstring text = Widen(Text(s));
  DrawTextW(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (GetFocus() == h) {
    // A caret-like bar after the text shows where typing goes.
    RECT measure = tr;
    // Measured in a copy, since DT_CALCRECT changes the rectangle. Text 40 pixels wide starts at 4
    // and ends at 44, so the bar covers pixel column 45.
    DrawTextW(dc, text.c_str(), -1, &measure, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    RECT bar{measure.right + 1, rc.top + 3, measure.right + 2, rc.bottom - 3};
    FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new HotKeyEditState));
  HotKeyEditState* s = StateOf(h);
  if (msg == WM_NCDESTROY) {
    delete s;
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    return DefWindowProcW(h, msg, wp, lp);
  }
  if (!s) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    // Asks IsDialogMessageW to leave Tab, Esc, Enter and the arrows to this field, so that they
    // can be recorded with modifiers. Plain Tab and Esc therefore have to be handled by hand
    // below.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The key-up of a held modifier may go to another window after a focus change, which would
      // leave its text standing.
      s->pending.clear();
      Refresh(h, *s);
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(h, *s); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_KEYDOWN:
    // Keys pressed with Alt, and F10, arrive as WM_SYSKEYDOWN. Returning 0 keeps the default
    // action away, such as Alt+F4 closing the window.
    case WM_SYSKEYDOWN: {
      const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL), alt = Down(VK_MENU);
      const bool win = Down(VK_LWIN) || Down(VK_RWIN);
      const bool plain = !ctrl && !alt && !win;
      if (wp == VK_TAB && plain) {
        // Tab still moves on to the next control of the dialog.
        HWND root = GetAncestor(h, GA_ROOT);
        if (HWND next = GetNextDlgTabItem(root, h, shift)) SetFocus(next);
        return 0;
      }
      if (wp == VK_ESCAPE && plain && !shift) {
        // Posted rather than sent, so this handler is finished before the dialog acts on it.
        PostMessageW(GetAncestor(h, GA_ROOT), WM_COMMAND, IDCANCEL, 0);
        return 0;
      }
      if (IsModifier(wp)) {
        s->pending = Held();
        Refresh(h, *s);
        return 0;
      }
      s->pending.clear();
      if ((wp == VK_BACK || wp == VK_DELETE) && plain && !shift) {
        s->code = 0;
      } else {
        // Ctrl+Shift+K is 0x4B | 0x2000 | 0x4000 = 0x604B. There is no bit for the Windows key, so
        // the validator is told about it separately.
        const auto code = static_cast<uint16_t>((wp & 0xFF) | (shift ? kShift : 0) | (ctrl ? kCtrl : 0) | (alt ? kAlt : 0));
        const std::string refusal = s->validator ? s->validator(code, win) : std::string();
        if (!refusal.empty()) {
          // `pending` is already empty, so this brings the old combination back before the
          // callback runs.
          Refresh(h, *s);
          if (s->onRefused) s->onRefused(refusal);
          return 0;
        }
        s->code = code;
      }
      // The text is updated first, so onChange can read the new one. Clearing the field gets here
      // too, without asking the validator.
      Refresh(h, *s);
      if (s->onChange) s->onChange();
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // Releasing Shift while Ctrl stays down turns "Shift+Ctrl+" into "Ctrl+"; releasing the last
      // modifier shows the stored combination again.
      if (!s->pending.empty()) {
        s->pending = Held();
        Refresh(h, *s);
      }
      return 0;
    // The key-down has done the work already; an Alt character passed to DefWindowProcW would be
    // taken as a menu mnemonic.
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
    case WM_DEADCHAR: return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

HWND HotKeyEdit::Create(HWND parent, int x, int y, int w, int h, Formatter formatter) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), kClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
  }
  HWND e = CreateWindowExW(WS_EX_CLIENTEDGE, kClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, w, h, parent,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  if (auto* s = StateOf(e)) {
    s->formatter = std::move(formatter);
    Refresh(e, *s);
  }
  return e;
}

// Asks no validator and calls no onChange; both belong to the user's key presses.
void HotKeyEdit::SetCode(HWND e, uint16_t code) {
  if (auto* s = StateOf(e)) s->code = code, s->pending.clear(), Refresh(e, *s);
}
uint16_t HotKeyEdit::Code(HWND e) {
  auto* s = StateOf(e);
  return s ? s->code : 0;
}
void HotKeyEdit::SetOnChange(HWND e, std::function<void()> onChange) {
  if (auto* s = StateOf(e)) s->onChange = std::move(onChange);
}
void HotKeyEdit::SetValidator(HWND e, Validator validator) {
  if (auto* s = StateOf(e)) s->validator = std::move(validator);
}
void HotKeyEdit::SetOnRefused(HWND e, std::function<void(const std::string&)> onRefused) {
  if (auto* s = StateOf(e)) s->onRefused = std::move(onRefused);
}
void HotKeyEdit::SetWarning(HWND e, bool warning) {
  if (auto* s = StateOf(e)) s->warning = warning, InvalidateRect(e, nullptr, TRUE);
}
// The font is borrowed: nothing here deletes it, so it has to stay valid as long as the field
// draws with it.
void HotKeyEdit::SetFont(HWND e, HFONT font) {
  if (auto* s = StateOf(e)) s->font = font, InvalidateRect(e, nullptr, TRUE);
}

}  // namespace krv
