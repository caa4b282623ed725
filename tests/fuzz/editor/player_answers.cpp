// The preview player's output as the editor's reader collects it: arbitrary bytes in chunks
// into the output buffer, complete lines dispatched by the 500 ms tick to the controller's
// answer handling and media property list, against a player that is running.
//
// Input: byte 0 seeds the chunk sizes and how many chunks arrive between ticks; the rest is
// the player's output.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/mplayer.hpp"

namespace {

class Platform : public krv::MPlayerPlatform {
 public:
  bool FileExists(const std::string&) override { return true; }
  uint32_t TickCount() override { return tick += 500; }
  void SleepAndPump(uint32_t) override {}
  uintptr_t PanelHandle() override { return 0x1234; }
  bool OnSecondaryMonitor() override { return false; }
  std::string OsdFontPath() override { return "C:\\windows\\Fonts\\Arial.ttf"; }
  bool StartProcess(const std::string&, const std::string&) override { return inputOpen = true; }
  bool InputOpen() override { return inputOpen; }
  void WriteInput(const std::string&) override {}
  bool ExtractLine(std::string& line) override { return output.ExtractData(line); }
  void KillProcess() override {}
  bool WaitProcess(uint32_t) override { return true; }
  void EndRun() override { inputOpen = false; }
  void LogAdd(const std::string&) override {}
  void UpdateProps(const krv::TMediaPropList&) override {}
  void ApplyFullScreen(bool) override {}
  void RepaintPanel() override {}

  uint32_t tick = 1000;
  bool inputOpen = false;
  krv::PlayerOutputBuffer output;
};

// Every label once, each found where it is.
void CheckProps(const krv::TMediaPropList& list) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.IndexOf(list.GetPropLabel(i)) != i) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t seed = data[0] | 1u;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);

  Platform platform;
  krv::TMPlayer player(platform, "C:\\addon");
  player.SetMediaAddr("C:\\rec\\clip.mp4");
  player.Open();
  for (size_t pos = 0; pos < output.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = 1 + (seed >> 16) % 1024;
    const std::string_view chunk = output.substr(pos, n);
    platform.output.Append(chunk.data(), chunk.size());
    pos += n;
    if ((seed >> 8) % 3 == 0) player.TimerTick();
  }
  player.TimerTick();
  CheckProps(player.MediaPropList());
  (void)player.TimePosition();
  (void)player.SecsLength();

  // The property list on its own, line by line as the dispatcher hands them over.
  krv::TMediaPropList list;
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    list.AddInputLine(std::string(output.substr(start, end - start)));
    start = end + 1;
  }
  CheckProps(list);
  player.ProcessEnded();
  return 0;
}
