#pragma once
// Process creation that rides out a transient refusal: under load Wine now and then fails a
// start that succeeds a moment later. A missing or unrunnable program fails at once.
#include <windows.h>

#include <initializer_list>
#include <vector>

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

// CreateProcessRetrying with inheritance limited to `handles` (each inheritable): the child
// gets its own pipe ends and nothing else this process may hold inheritable at that moment
// (another child's pipe, created on another thread). Falls back to plain inheritance where
// the system has no handle lists.
inline BOOL CreateProcessInheriting(wchar_t* commandLine, std::initializer_list<HANDLE> handles, DWORD flags,
                                    const wchar_t* directory, STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
  std::vector<HANDLE> list;
  for (HANDLE h : handles)
    if (h && h != INVALID_HANDLE_VALUE) list.push_back(h);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> buffer(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
  const bool ready = size && !list.empty() && InitializeProcThreadAttributeList(attrs, 1, 0, &size);
  if (!ready || !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.data(),
                                           list.size() * sizeof(HANDLE), nullptr, nullptr)) {
    if (ready) DeleteProcThreadAttributeList(attrs);
    return CreateProcessRetrying(commandLine, TRUE, flags, directory, si, pi);
  }
  STARTUPINFOEXW ex{};
  ex.StartupInfo = *si;
  ex.StartupInfo.cb = sizeof ex;
  ex.lpAttributeList = attrs;
  const BOOL ok =
      CreateProcessRetrying(commandLine, TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, directory, &ex.StartupInfo, pi);
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  SetLastError(error);
  return ok;
}

}  // namespace krv
