/*
 * Rebuilds console lines from raw output chunks. State persists between Feed calls, so a line may
 * arrive in pieces: an unfinished one is reported at the end of a chunk, and later reports of it
 * carry false.
 */
#include "platform/process_runner.hpp"

namespace krv {

void ConsoleLineAssembler::Complete(std::vector<Line>& out) {
  out.push_back({line_, !reported_});
  line_.clear();
  pos_ = 0;
  reported_ = false;
  dirty_ = false;
}

void ConsoleLineAssembler::Put(char c, std::vector<Line>& out) {
  if (pos_ >= kMaxLineLength) Complete(out);
  if (pos_ < line_.size())
    line_[pos_] = c;
  else
    line_ += c;
  ++pos_;
  dirty_ = true;
}

std::vector<ConsoleLineAssembler::Line> ConsoleLineAssembler::Feed(std::string_view chunk) {
  std::vector<Line> out;
  for (char c : chunk) {
    switch (c) {
      case '\n':
        Complete(out);
        break;
      case '\r':
        // Only the write position moves, so later characters overwrite: "abc\rX" gives "Xbc".
        pos_ = 0;
        break;
      case '\b':
        if (pos_ > 0) --pos_;
        break;
      case '\0':
      case '\a':
        Put(' ', out);
        break;
      default:
        Put(c, out);
    }
  }
  if (dirty_) {
    out.push_back({line_, !reported_});
    reported_ = true;
    dirty_ = false;
  }
  return out;
}

void ConsoleLineAssembler::Reset() {
  line_.clear();
  pos_ = 0;
  reported_ = false;
  dirty_ = false;
}

}  // namespace krv
