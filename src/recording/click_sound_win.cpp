/*
 * Plays a click sound from the program's resources whenever a low-level mouse hook sees a button
 * go down. The hook handle and the sound number are shared globals: installing sets both, the hook
 * procedure reads them, and removal clears the handle.
 */
#include "recording/click_sound_win.hpp"

#include <mmsystem.h>

#include <exception>
#include <string>

#include "base/log.hpp"

namespace krv {
namespace {

HHOOK ClickHookHandle = nullptr;
int ClickSoundNumber = 1;

}  // namespace

void PlayClickSound(int n) {
  try {
    const std::wstring name = L"CLICK" + std::to_wstring(n);
    PlaySoundW(name.c_str(), GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC | SND_NODEFAULT);
  } catch (const std::exception& e) {
    WriteLog(std::string("Err - PlaySound error: ") + e.what());
  }
}

LRESULT CALLBACK ClickHookProc(int code, WPARAM message, LPARAM data) {
  // Negative codes must be passed on unprocessed; releases, moves and the wheel stay silent.
  if (code >= 0 && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN))
    PlayClickSound(ClickSoundNumber);
  // Never swallow the click.
  return CallNextHookEx(ClickHookHandle, code, message, data);
}

bool InstallClickHook(int soundNumber) {
  if (ClickHookHandle) return false;
  ClickSoundNumber = soundNumber;
  // Windows calls the hook on the installing thread, which therefore has to keep pumping messages.
  ClickHookHandle = SetWindowsHookExW(WH_MOUSE_LL, ClickHookProc, GetModuleHandleW(nullptr), 0);
  return ClickHookHandle != nullptr;
}

void RemoveClickHook() {
  if (ClickHookHandle) UnhookWindowsHookEx(ClickHookHandle);
  ClickHookHandle = nullptr;
}

bool ClickHookInstalled() { return ClickHookHandle != nullptr; }

}  // namespace krv
