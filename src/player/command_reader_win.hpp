#pragma once
// Command lines from the player's standard input, read on a thread of its own. The thread
// blocks in a read nobody can end (the host's pipe), so it owns everything it touches: the
// reader may go away first, and a command that arrives while the player exits lands in that
// state, not in freed memory.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace krv::player {

class CommandReader {
 public:
  // `wake` is signalled when lines arrive; the reader keeps a handle of its own to it.
  CommandReader(HANDLE input, HANDLE wake);
  ~CommandReader();
  CommandReader(const CommandReader&) = delete;
  CommandReader& operator=(const CommandReader&) = delete;
  bool Start();
  std::vector<std::string> Take();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace krv::player
