#pragma once
// Windows side of the start-up diagnostics and small platform services.
#include <windows.h>

#include <string>

#include "base/diagnostics.hpp"

namespace krv {

OsVersionRecord QueryOsVersion();
// The Windows version text; logs "Err - WinVer failed." and returns what it has on errors.
std::string GetWindowsVersionText();
// The screen's pixels per inch.
int ScreenDpi();
// n at 96 pixels per inch, scaled to the screen's density.
int ScaleToDpi(int n);
// Sleeps in 100 ms steps handling window messages until the time has passed.
void WaitProcessingMessages(DWORD ms);
// Folder of the running executable, with its trailing backslash (UTF-8).
std::string ExeFolder();
std::string ExePath();
// The current user's documents folder, or nothing.
bool DocumentsFolder(std::string* out);
// Opens a file or folder with the shell's default action.
void ShellOpen(HWND owner, const std::string& file, const std::string& params = "", const std::string& verb = "open");

}  // namespace krv
