#pragma once
// What a console ends up showing for the runner's line reports: an unfinished report is
// replaced by the later reports of the same line. Shared by the unit tests and the fuzz target.
#include <string>
#include <vector>

#include "platform/process_runner.hpp"

namespace krv {

inline std::vector<std::string> FinalTexts(const std::vector<ConsoleLineAssembler::Line>& reports) {
  std::vector<std::string> out;
  for (const auto& l : reports) {
    if (l.startsOnNewLine || out.empty())
      out.push_back(l.text);
    else
      out.back() = l.text;
  }
  return out;
}

}  // namespace krv
