// Child program for the process runner's tests: reports its priority class, writes output
// in separate chunks with console control characters, and exits when it reads "q".
//   recchild priority        prints "priority=0x<class>", then waits for "q"; exit 0
//   recchild chunks          staged output with CR, BS, NUL and a 3000-byte line; exit 3
//   recchild echo CODE       prints each byte read until "q" or end of input; exit CODE
//   recchild zero            "ab", a write of zero bytes, then "c" and a line feed; exit 0
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void Out(const std::string& s) {
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

int WaitForQ(int code) {
  char c = 0;
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n == 1) {
    Out(std::string("read ") + c + "\n");
    if (c == 'q') break;
  }
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"priority") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "priority=0x%lx\n", GetPriorityClass(GetCurrentProcess()));
    Out(buf);
    return WaitForQ(0);
  }
  if (mode == L"chunks") {
    Out("abc");
    Sleep(150);
    Out("def\r\nxyz");
    Sleep(150);
    Out(std::string("\rX\bY\0Z\n", 7));
    Sleep(150);
    Out(std::string(3000, 'A') + "\n");
    Sleep(150);
    Out("progress 1\rprogress 2\r");
    return 3;
  }
  if (mode == L"echo") return WaitForQ(argc > 2 ? _wtoi(argv[2]) : 0);
  if (mode == L"zero") {
    Out("ab");
    Sleep(150);
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "", 0, &n, nullptr);
    Sleep(150);
    Out("c\n");
    return 0;
  }
  return 2;
}
