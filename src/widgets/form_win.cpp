/*
 * Ties a window to its Form object and passes the window's messages on to it. CreateForm hands
 * `this` to the new window, WndProc stores it in GWLP_USERDATA on WM_NCCREATE, and later messages
 * go to OnCreate, the matching timer or HandleMessage. The Add functions fill one component list,
 * which Find searches and ReleaseComponentNames walks while the controls still exist. RunModal
 * works on plain window handles and needs no Form.
 */
#include "widgets/form_win.hpp"

#include "platform/text_win.hpp"

namespace krv {

// Setting the current state again does nothing, so enabling a running timer does not restart its
// period. Without a window just the flag changes, so call this once the window exists.
void FormTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!owner_.Handle()) return;
  if (enabled)
    SetTimer(owner_.Handle(), id_, interval_, nullptr);
  else
    KillTimer(owner_.Handle(), id_);
}

void FormTimer::SetInterval(UINT ms) {
  interval_ = ms;
  if (enabled_ && owner_.Handle()) SetTimer(owner_.Handle(), id_, interval_, nullptr);
}

Form::~Form() {
  if (hwnd_) {
    ReleaseComponentNames();
    // With the pointer cleared, messages sent by DestroyWindow go straight to DefWindowProcW. The
    // derived part of the object is already gone here, so HandleMessage must not be called, and
    // the names have to be released beforehand.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// The first of several equal names wins. The pointer goes into the vector, so adding a component
// can invalidate it.
const FormComponent* Form::Find(const std::string& name) const {
  for (const auto& c : components_)
    if (c.name == name) return &c;
  return nullptr;
}

std::string Form::GetText(HWND hwnd) {
  const int len = GetWindowTextLengthW(hwnd);
  std::wstring w(static_cast<size_t>(len) + 1, L'\0');
  GetWindowTextW(hwnd, w.data(), len + 1);
  w.resize(static_cast<size_t>(len));
  return Narrow(w);
}

void Form::SetText(HWND hwnd, const std::string& text) {
  SetWindowTextW(hwnd, Widen(text).c_str());
  InvalidateRect(hwnd, nullptr, TRUE);
}

void Form::ReleaseComponentNames() {
  // Global atoms outlive the process's windows: each one added is deleted again.
  for (const auto& c : components_) {
    if (!c.hwnd || !IsWindow(c.hwnd)) continue;
    // The property value is the atom itself. A second removal returns null, so a repeated call
    // deletes no atom twice.
    const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(RemovePropW(c.hwnd, kComponentNameProp)));
    if (atom) GlobalDeleteAtom(atom);
  }
}

HWND Form::AddControl(const std::string& name, HWND hwnd) {
  // The component name travels with the window as a global atom, so a test program in
  // another process can find a control by name.
  SetPropW(hwnd, kComponentNameProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomW(Widen(name).c_str()))));
  components_.push_back({name, hwnd, [hwnd] { return GetText(hwnd); },
                         [hwnd](const std::string& s) { SetText(hwnd, s); }});
  return hwnd;
}

HWND Form::AddUncaptionedControl(const std::string& name, HWND hwnd) {
  SetPropW(hwnd, kComponentNameProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomW(Widen(name).c_str()))));
  components_.push_back({name, hwnd, {}, {}});
  return hwnd;
}

FormTimer& Form::AddTimer(const std::string& name, UINT intervalMs, std::function<void()> onTimer) {
  // The timer lives on the heap, so the returned reference stays valid when the vector grows. It
  // starts disabled.
  timers_.push_back(std::make_unique<FormTimer>(*this, nextTimerId_++, intervalMs, std::move(onTimer)));
  components_.push_back({name, nullptr, {}, {}});
  return *timers_.back();
}

namespace {

// Position of the item carrying `tag` in its item data, searched anew each time so that
// items inserted or removed later do not shift a component onto another item.
int FindMenuItem(HMENU menu, ULONG_PTR tag) {
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_DATA;
    if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii) && mii.dwItemData == tag) return i;
  }
  return -1;
}

}  // namespace

// Marks the item with a tag in its item data, replacing what was there, and looks it up by that
// tag whenever the caption is read or set. The counter is shared by all forms; the first tag is
// 0x4B520001.
void Form::AddMenuItem(const std::string& name, HMENU menu, UINT position) {
  static ULONG_PTR nextTag = 0x4B520000;
  const ULONG_PTR tag = ++nextTag;
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_DATA;
  mii.dwItemData = tag;
  SetMenuItemInfoW(menu, position, TRUE, &mii);
  auto get = [menu, tag] {
    const int pos = FindMenuItem(menu, tag);
    wchar_t buf[512] = {};
    if (pos >= 0) GetMenuStringW(menu, static_cast<UINT>(pos), buf, 512, MF_BYPOSITION);
    // The shortcut text after a tab is not part of the caption.
    std::wstring text = buf;
    return Narrow(text.substr(0, text.find(L'\t')));
  };
  auto set = [menu, tag](const std::string& s) {
    const int pos = FindMenuItem(menu, tag);
    if (pos < 0) return;
    wchar_t buf[512] = {};
    GetMenuStringW(menu, static_cast<UINT>(pos), buf, 512, MF_BYPOSITION);
    const std::wstring old = buf;
    const size_t tab = old.find(L'\t');
    // The shortcut part is kept: "Stop", tab, "F9" set to "Halt" becomes "Halt", tab, "F9".
    const std::wstring w = Widen(s) + (tab == std::wstring::npos ? std::wstring() : old.substr(tab));
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = const_cast<wchar_t*>(w.c_str());
    SetMenuItemInfoW(menu, static_cast<UINT>(pos), TRUE, &item);
  };
  components_.push_back({name, nullptr, get, set});
}

// A density given to SetDpi wins, then the window's own, then the screen's, and 96 if none can be
// had.
int Form::Dpi() const {
  if (dpi_ > 0) return dpi_;
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time because older Windows versions do not export this function.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (hwnd_ && getDpiForWindow) {
    const UINT dpi = getDpiForWindow(hwnd_);
    if (dpi) return static_cast<int>(dpi);
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

// MulDiv rounds to the nearest integer: 10 at 120 dpi is 12.5 and gives 13.
int Form::Scale(int n) const { return MulDiv(n, Dpi(), 96); }

bool Form::CreateForm(const wchar_t* className, const std::wstring& caption, DWORD style, DWORD exStyle, int x, int y,
                      int w, int h, HWND parent, HICON icon, HCURSOR cursor, HBRUSH background) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A class already registered is reused, so icon, cursor and background count just for the first
  // form of a class name.
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), className, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &Form::WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background ? background : reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    if (!RegisterClassExW(&wc)) return false;
  }
  hwnd_ = CreateWindowExW(exStyle, className, caption.c_str(), style, x, y, w, h, parent, nullptr,
                          GetModuleHandleW(nullptr), this);
  return hwnd_ != nullptr;
}

LRESULT CALLBACK Form::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Form* self = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    self = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  try {
    if (msg == WM_CREATE) {
      self->OnCreate();
      return 0;
    }
    if (msg == WM_TIMER) {
      for (auto& t : self->timers_)
        if (t->Id() == wp) {
          // Returning at once matters: the handler may add a timer, which can invalidate this
          // loop's iterators.
          t->Fire();
          return 0;
        }
    }
    if (self->HandleMessage(msg, wp, lp, &result)) return result;
  } catch (...) {
    // Nothing may leave a window procedure; the message is treated as unhandled.
  }
  // The controls still exist while their form gets WM_DESTROY.
  if (msg == WM_DESTROY) self->ReleaseComponentNames();
  // Tells the destructor that there is no window left to destroy.
  if (msg == WM_NCDESTROY) self->hwnd_ = nullptr;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RunModal(HWND form, HWND owner, const std::function<bool(MSG&)>& preTranslate) {
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(form, SW_SHOW);
  MSG msg{};
  // IsWindow comes first: once the form is gone, GetMessageW could wait for a message that does
  // not come.
  while (IsWindow(form) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (preTranslate && (msg.hwnd == form || IsChild(form, msg.hwnd)) && preTranslate(msg)) continue;
    // IsDialogMessageW dispatches what it handles itself, so those messages must not be dispatched
    // again.
    if (!IsDialogMessageW(form, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (owner) {
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  // This loop took WM_QUIT off the queue; posting it again with the same exit code lets the outer
  // loop end too.
  if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
}

}  // namespace krv
