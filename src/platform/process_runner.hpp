#pragma once
// Runs one console program at a time with its output joined into one pipe and its input
// on a pipe the program can write to. Output lines and the end event arrive on the thread
// that created the runner (through its message loop).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// Builds the console's current line from output chunks the way a console shows it: LF
// completes the line, CR returns to its start (later text overwrites it), backspace steps
// back one place, NUL and BEL show as blanks. Each chunk also reports the unfinished line.
class ConsoleLineAssembler {
 public:
  struct Line {
    std::string text;
    bool startsOnNewLine = true;  // false when this line was reported before, unfinished
    bool operator==(const Line&) const = default;
  };

  std::vector<Line> Feed(std::string_view chunk);
  void Reset();

  // A line that reaches this length without a line feed is completed there and continues as
  // a new line, so a program that never ends its line cannot grow memory or the log unbounded.
  static constexpr size_t kMaxLineLength = 64 * 1024;

 private:
  void Put(char c, std::vector<Line>& out);
  void Complete(std::vector<Line>& out);

  std::string line_;
  size_t pos_ = 0;
  bool reported_ = false;  // the current line went out unfinished already
  bool dirty_ = false;     // something arrived since the line was last reported
};

class ProcessRunner {
 public:
  using ReadHandler = std::function<void(const std::string& line, bool startsOnNewLine)>;
  using TerminateHandler = std::function<void(uint32_t exitCode)>;

  struct Options {
    std::string commandLine;
    std::string currentDirectory;  // empty: the caller's
    bool idlePriority = true;
    bool hideWindow = true;
  };

  // Chunks read at most this many bytes.
  static constexpr size_t kChunkSize = 1024;

  virtual ~ProcessRunner() = default;
  // Starts the program; false (with `error` set) when it cannot be started or one is
  // running already. The handlers stay in place until the end event has been raised.
  virtual bool Run(const Options& options, ReadHandler onRead, TerminateHandler onTerminate,
                   std::string* error = nullptr) = 0;
  // Sends text to the program's standard input; false when no program of this runner runs.
  virtual bool Write(const std::string& text) = 0;
  // Ends the program at once; the end event follows as usual.
  virtual void Terminate() = 0;
  virtual bool Running() const = 0;
  // The program has ended while its end event has not been raised yet (it is on its way).
  virtual bool HasExited() const = 0;
};

// The Win32 runner; create it on the user-interface thread.
std::unique_ptr<ProcessRunner> MakeProcessRunner();

}  // namespace krv
