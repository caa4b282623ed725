// The version service's answer, as whatever server sits at the configured address sends it:
// parsed, compared with our version, and carried through the whole check with each button.
#include <cstdint>
#include <string>

#include "base/settings.hpp"
#include "platform/registry.hpp"
#include "update/version_check.hpp"

namespace {

class Platform : public krv::VersionCheckPlatform {
 public:
  Platform(std::string answer, int button, bool tick) : answer_(std::move(answer)), button_(button), tick_(tick) {}
  std::string FetchVersionInfo(const std::string&) override { return answer_; }
  int64_t Now() override { return 1'800'000'000; }
  int RunDialog(const krv::TaskDialogSpec&, bool* checked) override {
    *checked = tick_;
    return button_;
  }
  void OpenWebAddress(const std::string& address) override {
    // Only https addresses of URI characters from the answer may reach the browser.
    if (!krv::IsWebAddress(address)) __builtin_trap();
  }

 private:
  std::string answer_;
  int button_;
  bool tick_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > krv::kVersionAnswerLimit) return 0;
  const std::string answer(reinterpret_cast<const char*>(data), size);
  if (const auto info = krv::ParseVersionInfo(answer)) {
    for (const char* current : {"2.26.0810", "0", "99.99.9999"})
      for (bool due : {false, true}) {
        const auto d = krv::DecideVersionDialog(*info, current, due);
        if (d.mandatory && !d.showDialog) __builtin_trap();
      }
  }
  for (int button = krv::kFirstCustomButton; button <= krv::kFirstCustomButton + 2; ++button) {
    krv::MemoryRegistry reg;
    Platform platform(answer, button, button & 1);
    (void)krv::CheckForNewVersion(platform, reg, krv::kProgramTitle, krv::kProductCode, krv::kProgramVersion,
                                  "Korvane Screen Recorder");
  }
  return 0;
}
