/*
 * Shows user messages as Windows dialogs and can ask the open ones of the current thread to close.
 * RunTaskDialog turns a TaskDialogSpec into a system task dialog or, where that call is
 * unavailable or fails, into a message box. Agreement is reported as kFirstCustomButton on both
 * paths, so callers need not know which one was shown.
 */
#include "ui/messages_win.hpp"

#include <commctrl.h>

#include <cwchar>
#include <vector>

#include "base/settings.hpp"
#include "platform/text_win.hpp"

namespace krv {

int RunTaskDialog(HWND owner, const TaskDialogSpec& spec, bool* verificationChecked) {
  // Set first, because the message box path has no check box and leaves this value as the answer.
  if (verificationChecked) *verificationChecked = false;
  const std::wstring title = Widen(spec.title), instruction = Widen(spec.instruction), content = Widen(spec.content);
  const std::wstring verification = Widen(spec.verificationText);
  std::vector<std::wstring> captions;
  for (const auto& b : spec.buttons) captions.push_back(Widen(b));
  // The buttons keep raw pointers into captions, so that vector is completed first: growing it
  // later could move the strings. Two captions get the identifiers 100 and 101.
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (size_t i = 0; i < captions.size(); ++i)
    buttons.push_back({kFirstCustomButton + static_cast<int>(i), captions[i].c_str()});

  TASKDIALOGCONFIG cfg{};
  cfg.cbSize = sizeof cfg;
  cfg.hwndParent = owner;
  cfg.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  if (spec.commandLinks) cfg.dwFlags |= TDF_USE_COMMAND_LINKS;
  if (!verification.empty()) cfg.pszVerificationText = verification.c_str();
  cfg.pszWindowTitle = title.c_str();
  cfg.pszMainInstruction = instruction.c_str();
  cfg.pszContent = content.empty() ? nullptr : content.c_str();
  cfg.cButtons = static_cast<UINT>(buttons.size());
  cfg.pButtons = buttons.empty() ? nullptr : buttons.data();
  cfg.nDefaultButton = kFirstCustomButton;
  switch (spec.icon) {
    case DialogIcon::Information: cfg.pszMainIcon = TD_INFORMATION_ICON; break;
    case DialogIcon::Warning: cfg.pszMainIcon = TD_WARNING_ICON; break;
    case DialogIcon::Error: cfg.pszMainIcon = TD_ERROR_ICON; break;
    case DialogIcon::Question: cfg.pszMainIcon = MAKEINTRESOURCEW(32514); break;  // IDI_QUESTION
    case DialogIcon::None: break;
  }

  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  // The program loads the common controls late; the manifest makes this the version 6 library.
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  if (!comctl) comctl = LoadLibraryW(L"comctl32.dll");
  auto fn = comctl ? reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                   : nullptr;
  int pressed = 0;
  BOOL verified = FALSE;
  if (fn && SUCCEEDED(fn(&cfg, &pressed, nullptr, &verified))) {
    if (verificationChecked) *verificationChecked = verified != FALSE;
    // A dialog closed without a button reports IDCANCEL, which is 2 and so differs from the custom
    // identifiers, which start at 100.
    return pressed;
  }

  // Without task dialogs: a message box whose OK / Yes maps to the first custom button.
  std::wstring text = instruction + (content.empty() ? L"" : L"\n\n" + content);
  // The box has its own captions: two or more buttons in the spec become Yes and No, fewer become
  // OK.
  const UINT type = buttons.size() >= 2 ? MB_YESNO : MB_OK;
  const int r = MessageBoxW(owner, text.c_str(), title.c_str(), type);
  if (r == IDYES || r == IDOK) return kFirstCustomButton;
  if (r == IDNO) return kFirstCustomButton + 1;
  return r;
}

int ShowPlainMessage(HWND owner, const std::string& text, UINT flags) {
  return MessageBoxW(owner, Widen(text).c_str(), Widen(kProgramTitle).c_str(), flags);
}

void CloseThreadDialogs() {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM) -> BOOL {
        wchar_t cls[16] = {};
        // Message boxes, task dialogs and the common dialogs share the dialog class.
        if (GetClassNameW(hwnd, cls, 16) && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd))
          PostMessageW(hwnd, WM_CLOSE, 0, 0);
        // TRUE keeps the enumeration going to the thread's next window. The close requests are
        // posted, so the dialogs may still be open when CloseThreadDialogs returns.
        return TRUE;
      },
      0);
}

}  // namespace krv
