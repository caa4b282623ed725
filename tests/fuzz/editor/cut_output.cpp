// The cut job's encoder output: arbitrary bytes in chunks through the runner's line assembly
// into the cut's log lines and progress text.
//
// Input: byte 0 seeds the chunk sizes; the rest is the output.
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/video_cut.hpp"
#include "platform/process_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t seed = data[0] | 1u;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  krv::ConsoleLineAssembler assembler;
  for (size_t pos = 0; pos < output.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = 1 + (seed >> 16) % krv::ProcessRunner::kChunkSize;
    for (const auto& line : assembler.Feed(output.substr(pos, n))) {
      if (line.text.size() > krv::ConsoleLineAssembler::kMaxLineLength) __builtin_trap();
      const auto logged = krv::CutLogLine(line.text);
      if (logged && *logged != line.text) __builtin_trap();
      if (const auto progress = krv::CutProgressText(line.text)) {
        // The progress text comes out of the line's "time=" value, never longer than the line.
        if (progress->size() > line.text.size()) __builtin_trap();
      }
    }
    pos += n;
  }
  return 0;
}
