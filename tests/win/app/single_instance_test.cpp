// A second start beside a running instance, and two instances sharing one settings file.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/main_window_win.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

// The SID of the user this test runs as, in string form.
std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  char buffer[256];
  DWORD size = 0;
  std::wstring text;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    LPWSTR sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

// Pumps this thread's messages until the process ends or `ms` pass; true when it ended.
bool WaitPumping(HANDLE process, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= ms) return false;
    const DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, ms - spent, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// An instance running elevated holds the mutex with rights this user lacks: opening it fails
// with "access denied", and that must read as "already running", not as "no other instance".
TEST(SingleInstance, AMutexThisUserMayNotOpenMeansAnotherInstanceRuns) {
  const std::wstring sid = CurrentUserSid();
  ASSERT_FALSE(sid.empty());
  // Denies this user everything; the administrators and the system keep full access.
  const std::wstring sddl = L"D:(D;;GA;;;" + sid + L")(A;;GA;;;BA)(A;;GA;;;SY)";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &sa.lpSecurityDescriptor, nullptr));
  HANDLE held = CreateMutexW(&sa, TRUE, L"Korvane_SCREEN_RECORDER");
  LocalFree(sa.lpSecurityDescriptor);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The rights hold: this user cannot open it the way a start does.
  SetLastError(0);
  HANDLE probe = CreateMutexW(nullptr, TRUE, L"Korvane_SCREEN_RECORDER");
  const DWORD probeError = GetLastError();
  if (probe) CloseHandle(probe);
  ASSERT_EQ(probe, nullptr);
  ASSERT_EQ(probeError, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // The "running" instance: asked to show itself by the second start.
  TKRV_SREC_Main running;
  ASSERT_TRUE(running.Create(true));
  ASSERT_FALSE(IsWindowVisible(running.Handle()));

  // No version service: the start goes straight to the instance test.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Korvane Screen Recorder", 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring url = L"http://127.0.0.1:1/info/check/version.php";
  RegSetValueExW(key, L"VersionServiceURL", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                 static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);

  std::wstring command = L"\"" + Widen(KRV_APP_EXE) + L"\" /silent";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  const bool ended = WaitPumping(pi.hProcess, 60000);
  if (!ended) TerminateProcess(pi.hProcess, 9);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ReleaseMutex(held);
  CloseHandle(held);
  EXPECT_TRUE(ended) << "a second instance ran beside the first";
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(IsWindowVisible(running.Handle())) << "the running instance was not asked to show itself";
}

// Another instance (the same user's, one elevated and one not) saved the file after this one
// loaded it: a later save here keeps what that one wrote.
TEST(SingleInstance, ASettingsFileWrittenByAnotherInstanceIsNotLost) {
  TKRV_SREC_Main main;
  ASSERT_TRUE(main.Create(true));
  SettingsStore& mine = *main.State().Store;
  mine.WriteInteger("Settings\\RecVideoFPS", 2);
  {
    SettingsStore other(mine.File());
    other.WriteString("Settings\\Language", "Deutsch");
    other.WriteInteger("Settings\\RecVideoQuality", 4);
  }
  mine.WriteBoolean("Settings\\Message", true);
  SettingsStore reread(mine.File());
  EXPECT_EQ(reread.ReadString("Settings\\Language", ""), "Deutsch");
  EXPECT_EQ(reread.ReadInteger("Settings\\RecVideoQuality", 0), 4);
  EXPECT_EQ(reread.ReadInteger("Settings\\RecVideoFPS", 0), 2);
  EXPECT_TRUE(reread.ReadBoolean("Settings\\Message", false));
  // What the other one wrote is what this one now reads too.
  EXPECT_EQ(mine.ReadString("Settings\\Language", ""), "Deutsch");
  EXPECT_FALSE(std::filesystem::exists(mine.File().wstring() + L".tmp"));
}

}  // namespace
}  // namespace krv
