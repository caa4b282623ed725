/*
 * Asks Windows for the version, screen density and folders, and hands text on as UTF-8. The
 * version path runs from QueryOsVersion, which throws on failure, to GetWindowsVersionText, which
 * catches that and answers "?". The wait loop dispatches window messages, so handlers can run
 * before it returns.
 */
#include "base/diagnostics_win.hpp"

#include <shellapi.h>
#include <shlobj.h>

#include "base/log.hpp"
#include "platform/text_win.hpp"

namespace krv {

OsVersionRecord QueryOsVersion() {
  // RtlGetVersion reports the real version whatever the manifest says.
  OSVERSIONINFOW info{};
  // The call reads this size to tell which version of the structure it was given, so it must be
  // set first.
  info.dwOSVersionInfoSize = sizeof info;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll.dll is mapped into every Windows process, so a handle lookup is enough and there is no
  // library to free.
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (!fn || fn(&info) != 0) throw std::runtime_error("RtlGetVersion failed");
  OsVersionRecord r;
  r.major = info.dwMajorVersion;
  r.minor = info.dwMinorVersion;
  r.build = info.dwBuildNumber;
  r.platform = info.dwPlatformId;
  r.servicePack = Narrow(std::wstring(info.szCSDVersion, wcsnlen(info.szCSDVersion, 128)));
  return r;
}

std::string GetWindowsVersionText() {
  try {
    return WindowsVersionText(QueryOsVersion());
  } catch (...) {
    WriteLog("Err - WinVer failed.");
    return "?";
  }
}

int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  // Without a device context, or with a density of zero or less, 96 is used, which leaves sizes
  // unscaled in ScaleToDpi.
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

int ScaleToDpi(int n) { return MulDiv(n, ScreenDpi(), 96); }

void WaitProcessingMessages(DWORD ms) {
  const DWORD deadline = GetTickCount() + ms;
  for (;;) {
    Sleep(100);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The application is terminating: leave the quit for the main loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The signed difference keeps working when the tick counter wraps: a deadline of 0x10 seen at
    // 0xFFFFFFF0 gives -32, so the wait goes on. The test follows the sleep, so even 0 ms waits
    // about 100 ms.
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return;
  }
}

std::string ExePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result equal to the buffer size means the path was cut off, so the buffer doubles and the
    // call is repeated.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return Narrow(buf);
}

std::string ExeFolder() {
  std::string p = ExePath();
  // Adding 1 keeps the backslash; with no backslash found, npos + 1 wraps to 0 and the folder is
  // empty.
  return p.substr(0, p.find_last_of('\\') + 1);
}

bool DocumentsFolder(std::string* out) {
  wchar_t buf[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buf))) return false;
  *out = Narrow(buf);
  return true;
}

void ShellOpen(HWND owner, const std::string& file, const std::string& params, const std::string& verb) {
  ShellExecuteW(owner, Widen(verb).c_str(), Widen(file).c_str(), params.empty() ? nullptr : Widen(params).c_str(),
                nullptr, SW_SHOWNORMAL);
}

}  // namespace krv
