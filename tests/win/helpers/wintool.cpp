// Test helper run inside a test's Wine prefix: finds windows and controls, reads their
// state and sends them messages, so end-to-end tests can drive the program from outside.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

HWND ParseHwnd(const wchar_t* s) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(wcstoull(s, nullptr, 0))); }
LONG_PTR ParseNum(const wchar_t* s) { return static_cast<LONG_PTR>(wcstoll(s, nullptr, 0)); }

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring ClassOf(HWND h) {
  wchar_t buf[256] = {};
  GetClassNameW(h, buf, 256);
  return buf;
}

std::wstring TextOf(HWND h) {
  // WM_GETTEXT works across processes for any window, unlike GetWindowText on controls.
  LRESULT len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, reinterpret_cast<PDWORD_PTR>(&len)))
    return {};
  std::wstring s(static_cast<size_t>(len) + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()), SMTO_ABORTIFHUNG, 2000, &got);
  s.resize(got);
  return s;
}

// The component name a form gave the control (a global atom in a window property).
std::wstring NameOf(HWND h) {
  const ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(h, L"KrvComponentName")));
  wchar_t buf[256] = {};
  if (atom) GlobalGetAtomNameW(atom, buf, 256);
  return buf;
}

// One line per window: control characters in texts are written as \r, \n, \t.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

void PrintWindow(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  LONG_PTR id = GetWindowLongPtrW(h, GWLP_ID);
  std::printf("0x%llx\t%s\t%d\t%ld\t%ld\t%ld\t%ld\t%lu\t%lld\t%s\t%s\n",
              static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)), Utf8(ClassOf(h)).c_str(),
              IsWindowVisible(h) ? 1 : 0, r.left, r.top, r.right - r.left, r.bottom - r.top, pid,
              static_cast<long long>(id), Utf8(NameOf(h)).c_str(), Escaped(Utf8(TextOf(h))).c_str());
}

BOOL CALLBACK PrintEach(HWND h, LPARAM) {
  PrintWindow(h);
  return TRUE;
}

int Usage() {
  std::fputs(
      "wintool find CLASS [TITLE] | wait CLASS MS | windows | children HWND | info HWND | text HWND | items HWND\n"
      "        style HWND\n"
      "        send HWND MSG WPARAM LPARAM | post HWND MSG WPARAM LPARAM | command HWND ID\n"
      "        copydata HWND DATA TEXT | click HWND | settext HWND TEXT | foreground HWND | move HWND X Y\n"
      "        exec COMMANDLINE\n",
      stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  std::wstring cmd = argv[1];
  auto arg = [&](int i) -> const wchar_t* { return i < argc ? argv[i] : L""; };
  if (cmd == L"find" || cmd == L"wait") {
    const wchar_t* title = (cmd == L"find" && argc > 3) ? argv[3] : nullptr;
    DWORD deadline = GetTickCount() + (cmd == L"wait" ? static_cast<DWORD>(ParseNum(arg(3))) : 0);
    for (;;) {
      HWND h = FindWindowW(argv[2], title);
      if (h) {
        std::printf("0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
        return 0;
      }
      if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return 1;
      Sleep(100);
    }
  }
  if (cmd == L"windows") return EnumWindows(PrintEach, 0) ? 0 : 1;
  // Runs a command line exactly as given (Wine quotes every argument that has a space, and an
  // NSIS uninstaller's "_?=folder" must reach it unquoted); exits with the program's exit code.
  if (cmd == L"exec" && argc == 3) {
    std::wstring line = argv[2];
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 255;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
  }
  if (argc < 3) return Usage();
  HWND h = ParseHwnd(argv[2]);
  if (!IsWindow(h)) {
    std::fputs("no such window\n", stderr);
    return 1;
  }
  if (cmd == L"children") return (EnumChildWindows(h, PrintEach, 0), 0);
  if (cmd == L"items") {
    // The item texts of a combo box, one per line (escaped like window texts).
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(h, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count)) return 1;
    for (DWORD_PTR i = 0; i < count; ++i) {
      DWORD_PTR len = 0;
      SendMessageTimeoutW(h, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 2000, &len);
      std::wstring s(static_cast<size_t>(len) + 1, L'\0');
      DWORD_PTR got = 0;
      SendMessageTimeoutW(h, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(s.data()), SMTO_ABORTIFHUNG, 2000, &got);
      s.resize(static_cast<size_t>(len));
      std::printf("%s\n", Escaped(Utf8(s)).c_str());
    }
    return 0;
  }
  if (cmd == L"info") return (PrintWindow(h), 0);
  if (cmd == L"text") return (std::printf("%s\n", Utf8(TextOf(h)).c_str()), 0);
  if (cmd == L"style")
    return (std::printf("%llx\n", static_cast<unsigned long long>(GetWindowLongPtrW(h, GWL_STYLE))), 0);
  if (cmd == L"send" || cmd == L"post") {
    UINT msg = static_cast<UINT>(ParseNum(arg(3)));
    WPARAM wp = static_cast<WPARAM>(ParseNum(arg(4)));
    LPARAM lp = static_cast<LPARAM>(ParseNum(arg(5)));
    if (cmd == L"post") return PostMessageW(h, msg, wp, lp) ? 0 : 1;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, 10000, &result)) return 1;
    std::printf("%lld\n", static_cast<long long>(result));
    return 0;
  }
  if (cmd == L"focus") {
    // The control with the keyboard focus in the thread of window h (0 when none).
    GUITHREADINFO gi{};
    gi.cbSize = sizeof gi;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &gi)) return 1;
    std::printf("0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(gi.hwndFocus)));
    return 0;
  }
  if (cmd == L"dpichanged") {
    // WM_DPICHANGED as the system sends it on a move to another monitor: the new density and
    // the suggested window rectangle (x y w h), which must live in the receiver's memory.
    const auto dpi = static_cast<WORD>(ParseNum(arg(3)));
    RECT r{static_cast<LONG>(ParseNum(arg(4))), static_cast<LONG>(ParseNum(arg(5))), 0, 0};
    r.right = r.left + static_cast<LONG>(ParseNum(arg(6)));
    r.bottom = r.top + static_cast<LONG>(ParseNum(arg(7)));
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    HANDLE proc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!proc) return 1;
    void* remote = VirtualAllocEx(proc, nullptr, sizeof r, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool ok = remote && WriteProcessMemory(proc, remote, &r, sizeof r, nullptr);
    DWORD_PTR result = 0;
    ok = ok && SendMessageTimeoutW(h, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote),
                                   SMTO_ABORTIFHUNG, 10000, &result);
    if (remote) VirtualFreeEx(proc, remote, 0, MEM_RELEASE);
    CloseHandle(proc);
    return ok ? 0 : 1;
  }
  if (cmd == L"command") return PostMessageW(h, WM_COMMAND, MAKEWPARAM(ParseNum(arg(3)), 0), 0) ? 0 : 1;
  if (cmd == L"click") return PostMessageW(h, BM_CLICK, 0, 0) ? 0 : 1;
  if (cmd == L"settext") return SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg(3))) ? 0 : 1;
  if (cmd == L"foreground") return SetForegroundWindow(h) ? 0 : 1;
  if (cmd == L"move")
    return SetWindowPos(h, nullptr, static_cast<int>(ParseNum(arg(3))), static_cast<int>(ParseNum(arg(4))), 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  if (cmd == L"copydata") {
    std::wstring text = arg(4);
    COPYDATASTRUCT cds{};
    cds.dwData = static_cast<ULONG_PTR>(ParseNum(arg(3)));
    cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    cds.lpData = text.data();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 10000, &result))
      return 1;
    std::printf("%lld\n", static_cast<long long>(result));
    return 0;
  }
  return Usage();
}
