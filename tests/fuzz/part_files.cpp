// What a paused recording reads back from its own files: a part's MP4 index (to cut the part
// where its shorter stream ends) and the list of parts (found again after a crash). Both may be
// cut short or damaged by a crash or a full disk.
//
// Input: byte 0 even = an MP4 file, odd = a part list; the rest is the file.
#include <cstdint>
#include <string>

#include "recording/mp4_ends.hpp"
#include "recording/parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const auto ends = krv::ReadMp4StreamEnds([&](uint64_t offset, size_t n) -> std::optional<std::string> {
      if (n > (1u << 20)) __builtin_trap();  // never a read sized by the file's own numbers
      return offset >= file.size() ? std::string() : file.substr(offset, n);
    });
    if (ends) {
      const auto end = krv::CommonEnd(*ends);
      if (end && (*end < 0 || *end > *ends->video || *end > *ends->audio)) __builtin_trap();
    }
    return 0;
  }
  // A list read back is written again the same way.
  const auto parts = krv::ParsePartList(file);
  if (!parts) return 0;
  const auto again = krv::ParsePartList(krv::PartListText(*parts));
  if (!again || again->size() != parts->size()) __builtin_trap();
  for (size_t i = 0; i < parts->size(); ++i) {
    if ((*again)[i].path != (*parts)[i].path) __builtin_trap();
    if ((*again)[i].end.has_value() != (*parts)[i].end.has_value()) __builtin_trap();
  }
  return 0;
}
