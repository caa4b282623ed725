#pragma once
#include <windows.h>

#include <functional>

namespace krv {

inline constexpr const char* kProductWebPage = "https://www.korvane.com/screen-recorder";
inline constexpr const wchar_t* kAboutWindowClass = L"TKRV_AboutBox";

// The About dialog, modal, opened on its first page.
// `opened` gets the box's window once it exists (to close it from outside).
void ShowAboutDialog(HWND owner, const std::function<void(HWND)>& opened = {});

}  // namespace krv
