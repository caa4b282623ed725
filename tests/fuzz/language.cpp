// A language file as a translator sends it: ANSI, UTF-8 or UTF-16 with its byte-order mark.
// The translator reads it afresh at every lookup, so each message and caption goes through
// the whole decoding and INI reading.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/app_state.hpp"
#include "ui/translation.hpp"

namespace {

// Keeps at most this many UTF-16 code units, as the platform's profile reader does.
constexpr size_t kMaxValueUnits = 2047;

size_t Utf16Units(const std::string& utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& decoder : {krv::AnsiDecoder(krv::DecodeLatin1), krv::AnsiDecoder()}) {
    const krv::Translator t("C:\\App\\", [&](const std::string& path) -> std::optional<std::string> {
      if (path != "C:\\App\\Languages\\Deutsch.lng") return std::nullopt;
      return bytes;
    }, decoder);

    for (const char* text : {"Settings", "Yes", "No", "Try to set a faster recording preset and lower frame rate.",
                             "a=b", "[Messages]", ""}) {
      const std::string translated = t.Translate("Deutsch", text);
      if (Utf16Units(translated) > kMaxValueUnits && translated != text) __builtin_trap();
    }

    std::map<std::string, std::string> captions = {{"SAVESETTINGS_BUTTON", "Apply Settings"},
                                                   {"rec_button", "Record"},
                                                   {"CheckBox2", "Show countdown"},
                                                   {"sep", "-"},
                                                   {"Label17", "Frames/s:"}};
    std::vector<krv::CaptionedComponent> components;
    for (auto& [name, caption] : captions)
      components.push_back({name, [&c = caption] { return c; }, [&c = caption](const std::string& v) { c = v; }});
    for (const char* section : {"SettingsWindow", "MainWindow"})
      krv::ApplyLanguageSection(components, t, "Deutsch", section);
    if (captions["sep"] != "-") __builtin_trap();

    krv::RuntimeWords words;
    krv::TranslateRuntimeWords(words, [&](const std::string& s) { return t.Translate("Deutsch", s); });
  }
  return 0;
}
