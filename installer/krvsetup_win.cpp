// The setup's helper, run by the installer and the uninstaller from their temporary folder:
//   krvsetup inuse FILE...        which of the files another program holds, and which program
//   krvsetup register DLL         DllRegisterServer, as regsvr32 would, with the failure's code
//   krvsetup unregister DLL       DllUnregisterServer
//   krvsetup cleanup PID FILE DIR once process PID has ended, deletes FILE and the folder DIR
//                                 when empty (an uninstaller run in place cannot delete itself)
// Prints what the setup shows to the user and exits 0 when nothing is in the way, else 1.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Plain text for the setup's message box; nsExec reads the output in the ANSI code page.
void Print(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  std::fputs(out.c_str(), stdout);
}

std::wstring FileName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : L"";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return text;
}

std::wstring ErrorText(DWORD code) {
  wchar_t hex[16];
  swprintf(hex, 16, L"0x%08lX", static_cast<unsigned long>(code));
  const std::wstring message = SystemMessage(code);
  return std::wstring(L"error ") + hex + (message.empty() ? L"" : L": " + message);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Programs (other than this one) that have the file loaded as their program or as a library.
std::set<std::wstring> Holders(const std::wstring& path) {
  std::set<std::wstring> names;
  HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (processes == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W process{};
  process.dwSize = sizeof process;
  for (BOOL more = Process32FirstW(processes, &process); more; more = Process32NextW(processes, &process)) {
    if (process.th32ProcessID == GetCurrentProcessId() || process.th32ProcessID == 0) continue;
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
    if (modules == INVALID_HANDLE_VALUE) continue;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL m = Module32FirstW(modules, &module); m; m = Module32NextW(modules, &module)) {
      if (SamePath(module.szExePath, path)) {
        names.insert(std::wstring(process.szExeFile) + L" (process " + std::to_wstring(process.th32ProcessID) + L")");
        break;
      }
    }
    CloseHandle(modules);
  }
  CloseHandle(processes);
  return names;
}

// A file that is absent is free; one that cannot be opened for writing is in the way. Windows
// refuses write access to a running program and to a library some process has loaded.
int InUse(const std::vector<std::wstring>& files) {
  int blocked = 0;
  for (const std::wstring& file : files) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      continue;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
    ++blocked;
    std::wstring line = file + L"\r\n    ";
    const std::set<std::wstring> holders = Holders(file);
    if (holders.empty()) {
      line += ErrorText(error);
    } else {
      line += L"in use by ";
      for (auto it = holders.begin(); it != holders.end(); ++it) line += (it == holders.begin() ? L"" : L", ") + *it;
    }
    Print(line + L"\r\n");
  }
  return blocked ? 1 : 0;
}

int Register(const std::wstring& dll, bool doRegister) {
  const char* entry = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
  const HRESULT init = OleInitialize(nullptr);
  // What the DLL itself writes to standard output is not ours to show the user.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, nul);
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  DWORD code = 0;
  std::wstring step;
  if (!module) {
    code = GetLastError();
    step = L"cannot be loaded";
  } else if (auto fn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                 reinterpret_cast<void*>(GetProcAddress(module, entry)))) {
    const HRESULT hr = fn();
    if (FAILED(hr)) {
      code = static_cast<DWORD>(hr);
      step = std::wstring(doRegister ? L"refused registration" : L"refused unregistration");
    }
  } else {
    code = GetLastError();
    step = L"has no registration entry";
  }
  if (module) FreeLibrary(module);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (SUCCEEDED(init)) OleUninitialize();
  if (step.empty()) return 0;
  Print(FileName(dll) + L" " + step + L" (" + ErrorText(code) + L")");
  return 1;
}

// Run from a temporary copy, which stays in the temporary folder: scheduling its deletion at the
// next restart would make every uninstall read as "restart required" to management tools.
int Cleanup(DWORD pid, const std::wstring& file, const std::wstring& dir) {
  if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  const bool deleted = DeleteFileW(file.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  RemoveDirectoryW(dir.c_str());
  return deleted ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"inuse") return InUse(std::vector<std::wstring>(argv + 2, argv + argc));
  if (argc == 3 && std::wstring(argv[1]) == L"register") return Register(argv[2], true);
  if (argc == 3 && std::wstring(argv[1]) == L"unregister") return Register(argv[2], false);
  if (argc == 5 && std::wstring(argv[1]) == L"cleanup") return Cleanup(wcstoul(argv[2], nullptr, 10), argv[3], argv[4]);
  Print(L"usage: krvsetup inuse FILE... | register DLL | unregister DLL | cleanup PID FILE DIR\r\n");
  return 2;
}
