// The encoder's console output as the runner's pipe delivers it: arbitrary bytes in chunks
// of any size up to a read's length, assembled into lines and handed to the recording
// flow's progress parsing.
//
// Input: byte 0 seeds the chunk sizes; byte 1 = 0xFF repeats the rest until it is
// longer than the longest line the assembler keeps; the rest is the output.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_lines.hpp"
#include "platform/process_runner.hpp"
#include "platform/registry.hpp"
#include "recording/recorder.hpp"
#include "recording/recorder_fakes.hpp"

namespace {

using Line = krv::ConsoleLineAssembler::Line;


void Append(std::vector<Line>& to, std::vector<Line> from) {
  for (auto& l : from) {
    if (l.text.size() > krv::ConsoleLineAssembler::kMaxLineLength) __builtin_trap();
    to.push_back(std::move(l));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t seed = data[0] | 1u;
  const bool repeat = data[1] == 0xFF;
  std::string output(reinterpret_cast<const char*>(data + 2), size - 2);
  if (repeat && !output.empty()) {
    const std::string once = output;
    while (output.size() <= krv::ConsoleLineAssembler::kMaxLineLength + 16) output += once;
  }

  krv::ConsoleLineAssembler chunked, whole;
  std::vector<Line> reports;
  for (size_t pos = 0; pos < output.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = 1 + (seed >> 16) % krv::ProcessRunner::kChunkSize;
    Append(reports, chunked.Feed(std::string_view(output).substr(pos, n)));
    pos += n;
  }
  std::vector<Line> single;
  Append(single, whole.Feed(output));
  // Where the pipe happened to split the output must not change what the lines say.
  if (krv::FinalTexts(reports) != krv::FinalTexts(single)) __builtin_trap();

  krv::AppState state;
  state.Reg = std::make_unique<krv::MemoryRegistry>();
  state.CaptureSelection.fps = 30;
  state.Settings.RecVideoMouseSound = true;
  krv::test::FakeHost host;
  krv::test::FakeServices services;
  krv::Recorder recorder(state, host, services);
  for (const auto& l : reports) recorder.JvCreateProcess1Read(l.text, l.startsOnNewLine);
  return 0;
}
