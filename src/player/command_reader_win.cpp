#include "player/command_reader_win.hpp"

#include <deque>
#include <mutex>

#include "platform/handles_win.hpp"

namespace krv::player {

struct CommandReader::State {
  HANDLE input = nullptr;  // not ours: the process's standard input
  UniqueHandle wake;
  std::mutex lock;
  std::deque<std::string> lines;
};

namespace {

DWORD WINAPI ReadCommands(void* param) {
  auto* holder = static_cast<std::shared_ptr<CommandReader::State>*>(param);
  const std::shared_ptr<CommandReader::State> s = std::move(*holder);
  delete holder;
  std::string pending;
  char buf[1024];
  DWORD n = 0;
  while (s->input && s->input != INVALID_HANDLE_VALUE && ReadFile(s->input, buf, sizeof buf, &n, nullptr) && n > 0) {
    pending.append(buf, n);
    // The lines of one read go over together: commands sent at once are applied as one batch.
    std::vector<std::string> complete;
    for (size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1))
      complete.push_back(pending.substr(0, lf));
    // A host that never sends a line feed must not grow this without bound.
    if (pending.size() > 64 * 1024) pending.clear();
    if (complete.empty()) continue;
    {
      std::lock_guard<std::mutex> g(s->lock);
      s->lines.insert(s->lines.end(), complete.begin(), complete.end());
    }
    SetEvent(s->wake.get());
  }
  // The end of the input is not a quit: playback goes on until the file or the window ends.
  return 0;
}

}  // namespace

CommandReader::CommandReader(HANDLE input, HANDLE wake) : state_(std::make_shared<State>()) {
  state_->input = input;
  HANDLE own = nullptr;
  DuplicateHandle(GetCurrentProcess(), wake, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
  state_->wake.reset(own);
}

CommandReader::~CommandReader() = default;

bool CommandReader::Start() {
  auto* holder = new std::shared_ptr<State>(state_);
  HANDLE t = CreateThread(nullptr, 0, ReadCommands, holder, 0, nullptr);
  if (!t) {
    delete holder;
    return false;
  }
  CloseHandle(t);
  return true;
}

std::vector<std::string> CommandReader::Take() {
  std::lock_guard<std::mutex> g(state_->lock);
  std::vector<std::string> v(state_->lines.begin(), state_->lines.end());
  state_->lines.clear();
  return v;
}

}  // namespace krv::player
