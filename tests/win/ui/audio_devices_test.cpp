// The DirectShow audio capture devices as the settings dialog's list and the encoder check see
// them, with our desktop-audio source registered from this build.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/audio_devices.hpp"
#include "platform/text_win.hpp"
#include "recording/audio_device_win.hpp"
#include "recording/win_support.hpp"
#include "ui/audio_sources.hpp"

namespace krv {
namespace {

TEST(AudioDevices, OurSourceIsEnumeratedButNeverListed) {
  const std::string dll = wintest::ExeFolder() + "krvaudiorec.dll";
  HMODULE m = LoadLibraryW(Widen(dll).c_str());
  if (!m) GTEST_SKIP() << "krvaudiorec.dll not built";
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(m, "DllRegisterServer")));
  ASSERT_TRUE(reg && SUCCEEDED(reg()));

  const std::vector<AudioInputDevice> devices = EnumerateAudioInputDevices();
  const auto ours = std::find_if(devices.begin(), devices.end(),
                                 [](const AudioInputDevice& d) { return d.friendlyName == "krvaudiorecorder"; });
  ASSERT_NE(ours, devices.end());
  EXPECT_FALSE(ours->displayName.empty());
  // The encoder check and the list agree on what a device's identity is.
  EXPECT_TRUE(AudioDeviceExists(ours->displayName));
  EXPECT_TRUE(AudioDeviceExists("  " + ours->displayName + " "));
  EXPECT_FALSE(AudioDeviceExists(ours->displayName + "x"));
  EXPECT_EQ(AudioDeviceIdFromName(devices, "krvaudiorecorder"), ours->displayName);

  const AudioSourceList list = BuildAudioSourceList(devices, ours->displayName);
  EXPECT_EQ(list.entries.front(), "Desktop audio (what you hear)=");
  EXPECT_EQ(list.entries.size(), devices.size());  // every device but ours, plus the desktop entry
  EXPECT_EQ(list.selected, 0);
  for (const auto& e : list.entries) EXPECT_NE(AudioEntryName(e), "krvaudiorecorder");
}

}  // namespace
}  // namespace krv
