#pragma once
// Process creation that rides out a transient refusal: under load Wine now and then fails a
// start that succeeds a moment later. A missing or unrunnable program fails at once.
#include <windows.h>

namespace krv {

inline BOOL CreateProcessRetrying(wchar_t* commandLine, BOOL inheritHandles, DWORD flags, const wchar_t* directory,
                                  STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(nullptr, commandLine, nullptr, nullptr, inheritHandles, flags, nullptr, directory, si, pi))
      return TRUE;
    const DWORD error = GetLastError();
    const bool permanent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                           error == ERROR_BAD_EXE_FORMAT || error == ERROR_DIRECTORY ||
                           error == ERROR_INVALID_PARAMETER || error == ERROR_ACCESS_DENIED;
    if (permanent || attempt == 2) {
      SetLastError(error);
      return FALSE;
    }
    Sleep(250);
  }
}

}  // namespace krv
