/*
 * Checks what happens when a DLL the program loads late is missing. The failure ends the process,
 * so a helper program suffers it as a child, and RunCapturing collects its output and exit code
 * through a pipe. A second test checks the wording alone.
 */
#include "app/delay_load_win.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text_win.hpp"

namespace krv {
namespace {

struct Outcome {
  DWORD exitCode = 0;
  std::string output;
};

Outcome RunCapturing(std::wstring commandLine) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  Outcome o;
  if (!CreatePipe(&read, &write, &sa, 0)) return o;
  // Just the write end is for the child; the read end stays here.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = write;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // Has to come before the read loop: as long as this copy is open, ReadFile never sees the end of
  // the pipe.
  CloseHandle(write);
  if (started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(read, buf, sizeof buf, &got, nullptr) && got) o.output.append(buf, got);
    // The pipe is drained first, because a child blocked on a full pipe would never end.
    WaitForSingleObject(pi.hProcess, 30000);
    GetExitCodeProcess(pi.hProcess, &o.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(read);
  return o;
}

TEST(DelayLoad, AMissingDllEndsTheProgramWithAMessageAndALogLine) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path log = std::filesystem::path(temp) / L"krv-delayfail.log";
  // A line left by an earlier run would otherwise satisfy the last check.
  std::filesystem::remove(log);
  const Outcome o = RunCapturing(L"\"" + Widen(KRV_DELAYFAIL_EXE) + L"\" \"" + log.wstring() + L"\"");
  const std::string expected = DelayLoadFailureText("krvabsent.dll", "");
  EXPECT_EQ(o.exitCode, 3u) << o.output;
  EXPECT_NE(o.output.find(expected), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("the call returned"), std::string::npos) << "the missing function was called";
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Err - " + expected), std::string::npos) << text.str();
}

TEST(DelayLoad, TheMessageNamesTheDllOrTheFunction) {
  // An empty function name means the whole DLL is missing.
  EXPECT_EQ(DelayLoadFailureText("comctl32.dll", ""),
            "A part of Windows that the program needs is not available: comctl32.dll could not be loaded. The "
            "program ends. Repair or update Windows, then start it again.");
  EXPECT_NE(DelayLoadFailureText("winhttp.dll", "WinHttpOpen").find("The function WinHttpOpen is missing in winhttp.dll."),
            std::string::npos);
}

}  // namespace
}  // namespace krv
