#pragma once
#include <windows.h>

namespace krv {

inline constexpr const char* kProductWebPage = "https://www.korvane.com/screen-recorder";
inline constexpr const wchar_t* kAboutWindowClass = L"TKRV_AboutBox";

// The About dialog, modal, opened on its first page.
void ShowAboutDialog(HWND owner);

}  // namespace krv
