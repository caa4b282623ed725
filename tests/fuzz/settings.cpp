// The settings file as users edit it by hand and older versions wrote it: the store loads
// whatever is there, LoadSettings reads every key over it, and a write saves it again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/settings.hpp"
#include "base/settings_store.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& Folder() {
  static const fs::path dir = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("krv_fuzz_settings_" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::atexit([] { std::error_code ec; fs::remove_all(Folder(), ec); });
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = Folder() / "KorvaneScreenRec.xml";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    krv::SettingsStore store(file);
    krv::LoadedSettings s;
    (void)store.LoadProblem();
    (void)krv::LoadSettings(store, s, [](const std::string& family) { return family + ".ttf"; },
                            "C:\\Users\\me\\Documents\\Korvane Screen Recorder\\");
    (void)krv::ChosenSkinName(store);
    // What a settings dialog's OK does next: writes over the loaded document.
    store.WriteInteger("Settings\\RecVideoFPS", s.FrameRate);
    store.WriteString("Settings\\Skin\\Name", s.WMText);
    try {
      (void)store.ReadInteger("Settings\\RecVideoFPS", 0);
    } catch (const krv::SettingsReadError&) {
      // The read-back of a key the write just replaced must convert.
      __builtin_trap();
    }
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(), ec)) fs::remove_all(entry.path(), ec);
  return 0;
}
