#pragma once
// Showing user messages: task dialogs and plain message boxes.
#include <windows.h>

#include <string>

#include "ui/messages.hpp"

namespace krv {

// Runs a task dialog with custom buttons (100, 101, ...; the first is the default); the state
// of its check box goes to *verificationChecked when asked for.
int RunTaskDialog(HWND owner, const TaskDialogSpec& spec, bool* verificationChecked = nullptr);
// Asks every message box and system dialog of this thread to close (as its close box would).
void CloseThreadDialogs();
// A plain message box with the program title.
int ShowPlainMessage(HWND owner, const std::string& text, UINT flags = MB_OK | MB_ICONINFORMATION);

}  // namespace krv
