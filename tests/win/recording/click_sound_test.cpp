/*
 * Exercises the click sounds, the mouse hook that plays them, the background silence keeper and
 * the lookup of audio input devices. The hook is checked by installing and removing it and by
 * calling its procedure directly, while the keeper is followed only through the lines it writes to
 * the log. Hook and keeper are reached through free or static functions whose state outlasts a
 * test, so each test that starts one also ends it. The device test writes its own registry entry
 * and deletes it at the end.
 */
#include "recording/click_sound_win.hpp"

#include <mmsystem.h>

#include <gtest/gtest.h>

#include "recording/audio_device_win.hpp"
#include "recording/silence_win.hpp"
#include "platform/handles_win.hpp"
#include "win_support.hpp"

namespace krv {
namespace {

TEST(ClickSounds, FiveWaveResourcesPlay) {
  for (int n = 1; n <= 5; ++n) {
    const std::wstring name = L"CLICK" + std::to_wstring(n);
    HRSRC res = FindResourceW(nullptr, name.c_str(), L"WAVE");
    ASSERT_NE(res, nullptr) << n;
    const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
    ASSERT_GT(SizeofResource(nullptr, res), 44u);
    // The resource bytes have no terminating null, hence the explicit length. In a RIFF file a
    // four-byte size follows the tag, which puts the form type at offset 8.
    EXPECT_EQ(std::string(data, 4), "RIFF");
    EXPECT_EQ(std::string(data + 8, 4), "WAVE");
    EXPECT_TRUE(PlaySoundW(name.c_str(), GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC | SND_NODEFAULT)) << n;
    PlayClickSound(n);
  }
  // Stops the asynchronous sound that may still be playing.
  PlaySoundW(nullptr, nullptr, 0);
}

TEST(ClickSounds, HookInstalledOnceAndRemoved) {
  EXPECT_FALSE(ClickHookInstalled());
  ASSERT_TRUE(InstallClickHook(2));
  EXPECT_FALSE(InstallClickHook(3));  // a run has at most one hook
  EXPECT_TRUE(ClickHookInstalled());
  RemoveClickHook();
  EXPECT_FALSE(ClickHookInstalled());
  // Removing with no hook installed must do nothing, and must not keep the next install from
  // working.
  RemoveClickHook();
  EXPECT_TRUE(InstallClickHook(1));
  RemoveClickHook();
}

TEST(ClickSounds, HookPassesClicksOn) {
  // The hook plays the sound and hands every event to the next hook (here: nothing swallowed).
  MSLLHOOKSTRUCT data{};
  // The procedure is called without an installed hook. A nonzero result from a low-level mouse
  // hook would swallow the event.
  for (WPARAM msg : {WM_LBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE, WM_MOUSEWHEEL})
    EXPECT_EQ(ClickHookProc(HC_ACTION, msg, reinterpret_cast<LPARAM>(&data)), 0);
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

TEST(SilenceKeeper, PlaysUntilStopped) {
  const std::string log = wintest::EnableLog("silence");
  TSilenceThread::Create();
  EXPECT_FALSE(TSilenceThread::StopRequested());
  Sleep(2500);
  EXPECT_EQ(CountOf(wintest::ReadText(log), "Inf - Silence..."), 1) << wintest::ReadText(log);
  EXPECT_EQ(CountOf(wintest::ReadText(log), "Inf - Silence stopped."), 0);
  TSilenceThread::RequestStop();
  // The wait allows 5000 ms but the limit checked is 3000, so a keeper that stops after 4 seconds
  // is reported as late, not as missing.
  const DWORD start = GetTickCount();
  while (CountOf(wintest::ReadText(log), "Inf - Silence stopped.") == 0 && GetTickCount() - start < 5000) Sleep(100);
  EXPECT_EQ(CountOf(wintest::ReadText(log), "Inf - Silence stopped."), 1);
  EXPECT_LT(GetTickCount() - start, 3000u);  // noticed within about two seconds
  TheLog().SetEnabled(false);
}

TEST(SilenceKeeper, ANewStartRetiresTheOlderKeeper) {
  const std::string log = wintest::EnableLog("silence2");
  TSilenceThread::Create();
  Sleep(300);
  TSilenceThread::RequestStop();
  // Starting again must not cancel the stop meant for the first keeper: if it did, both would play
  // on and the log would show no stop line.
  TSilenceThread::Create();  // the next recording starts before the first keeper looked
  Sleep(4500);
  const std::string text = wintest::ReadText(log);
  EXPECT_EQ(CountOf(text, "Inf - Silence..."), 2) << text;
  EXPECT_EQ(CountOf(text, "Inf - Silence stopped."), 1) << text;  // only the older one
  TSilenceThread::RequestStop();
  Sleep(3000);
  EXPECT_EQ(CountOf(wintest::ReadText(log), "Inf - Silence stopped."), 2);
  TheLog().SetEnabled(false);
}

constexpr const wchar_t* kAudioInstance =
    L"CLSID\\{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\Instance\\krvtestaudio";

TEST(AudioDevices, FoundByDisplayName) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kAudioInstance, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  {
    UniqueHKey key(k);
    const std::wstring name = L"krvtestaudio", clsid = L"{0E5A3D71-2C4B-4F6E-8A9D-1B2C3D4E5F60}";
    // The size of a REG_SZ value is in bytes and includes the null: 12 characters give (12 + 1) *
    // 2 = 26.
    RegSetValueExW(key.get(), L"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * 2));
    RegSetValueExW(key.get(), L"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                   static_cast<DWORD>((clsid.size() + 1) * 2));
  }
  std::string found;
  for (const auto& n : AudioInputDisplayNames())
    if (n.find("krvtestaudio") != std::string::npos) found = n;
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(AudioDeviceExists(found));
  EXPECT_TRUE(AudioDeviceExists("  " + found + " "));
  std::string upper = found;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(AudioDeviceExists(upper));  // case-sensitive
  EXPECT_FALSE(AudioDeviceExists(found + "x"));
  EXPECT_FALSE(AudioDeviceExists(""));
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kAudioInstance);
}

}  // namespace
}  // namespace krv
