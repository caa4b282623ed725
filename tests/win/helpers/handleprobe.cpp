// Handle and process checks for the Windows tests of child processes:
//   handleprobe write HANDLE   writes "x" to an inherited handle value; exit 0 when it worked
//   handleprobe hold           starts "handleprobe sleep" with our standard handles, then sleeps
//   handleprobe sleep          sleeps a minute
//   handleprobe handles        prints "std IN OUT ERR" and "inherited H ..." (every handle of
//                              ours marked inheritable, as the system lists them), then
//                              reads its input until "q" or its end, as the encoder does
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// SystemExtendedHandleInformation: every handle of every process.
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr ULONG kObjInherit = 0x2;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
struct HandleEntry {
  void* object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTrace;
  USHORT typeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

int ListHandles() {
  using Query = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 4;
  std::vector<char> buffer(1 << 16);
  LONG status;
  ULONG needed = 0;
  while ((status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
         kInfoLengthMismatch)
    buffer.resize(buffer.size() * 2);
  if (status != 0) return 5;
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  std::printf("std %llx %llx %llx\n", reinterpret_cast<unsigned long long>(GetStdHandle(STD_INPUT_HANDLE)),
              reinterpret_cast<unsigned long long>(GetStdHandle(STD_OUTPUT_HANDLE)),
              reinterpret_cast<unsigned long long>(GetStdHandle(STD_ERROR_HANDLE)));
  std::string inherited = "inherited";
  int own = 0;
  for (ULONG_PTR i = 0; i < table->count; ++i) {
    const HandleEntry& e = table->entries[i];
    if (e.processId != GetCurrentProcessId()) continue;
    ++own;
    char hex[32];
    std::snprintf(hex, sizeof hex, " %llx", static_cast<unsigned long long>(e.handle));
    if (e.attributes & kObjInherit) inherited += hex;
  }
  std::printf("%s\nhandles %d\n", inherited.c_str(), own);
  std::fflush(stdout);
  char c;
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n == 1 && c != 'q') {
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"write" && argc > 2) {
    auto h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
    DWORD n = 0;
    return WriteFile(h, "x", 1, &n, nullptr) && n == 1 ? 0 : 1;
  }
  if (mode == L"hold") {
    // A grandchild holding our output pipe open after we are gone.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) return 2;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Sleep(60000);
    return 0;
  }
  if (mode == L"handles") return ListHandles();
  if (mode == L"sleep") {
    Sleep(60000);
    return 0;
  }
  return 3;
}
