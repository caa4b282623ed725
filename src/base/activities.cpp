#include "base/activities.hpp"

#include <algorithm>
#include <array>

namespace krv {
namespace {

using Mask = uint32_t;

constexpr Mask Bit(Activity a) { return Mask{1} << static_cast<unsigned>(a); }
constexpr Mask kAll = (Mask{1} << static_cast<unsigned>(Activity::Count)) - 1;
constexpr Mask kNone = 0;

// One row per command: which activities may run beside it, and which one of them must run for
// it to make sense. A new recording, screenshot or cut starts only when nothing else runs that
// could use the one process runner or cover the panel; a screenshot may still be taken while a
// recording runs, and "Stop" works whatever runs over the recording, except the exit.
struct Rule {
  Mask beside;
  Mask needs;
};

constexpr Mask kRec = Bit(Activity::Recording);
constexpr Mask kNoExit = kAll & ~Bit(Activity::Exit);

constexpr std::array<Rule, static_cast<size_t>(Command::Count)> kTable = {{
    /* RecordFullscreen   */ {kNone, kNone},
    /* RecordArea         */ {kNone, kNone},
    /* RecordWindow       */ {kNone, kNone},
    /* RecordSelectedArea */ {Bit(Activity::AreaForRecording), Bit(Activity::AreaForRecording)},
    /* RecordPickedWindow */ {Bit(Activity::WindowForRecording), Bit(Activity::WindowForRecording)},
    /* SnapFullscreen     */ {kRec, kNone},
    /* SnapArea           */ {kRec, kNone},
    /* SnapWindow         */ {kRec, kNone},
    /* SnapSelectedArea   */ {kRec | Bit(Activity::AreaForScreenshot), Bit(Activity::AreaForScreenshot)},
    /* SnapPickedWindow   */ {kRec | Bit(Activity::WindowForScreenshot), Bit(Activity::WindowForScreenshot)},
    /* Stop               */ {kNoExit, kRec},
    /* Cut                */ {Bit(Activity::Editor), Bit(Activity::Editor)},
    /* VideoEditor        */ {kNone, kNone},
    /* Settings           */ {kNone, kNone},
    /* About              */ {kNone, kNone},
    /* SelectDisplay      */ {kNone, kNone},
    /* ShowPanel          */ {kNoExit, kNone},
    /* OpenFolder         */ {kNoExit, kNone},
    /* Exit               */ {kNoExit, kNone},
}};

constexpr std::array<const char*, static_cast<size_t>(Activity::Count)> kActivityNames = {
    "Recording", "Cut",  "AreaForRecording", "AreaForScreenshot", "WindowForRecording", "WindowForScreenshot",
    "Screenshot", "Settings", "About", "Editor", "Dialog", "Exit", "Resizing"};

constexpr std::array<const char*, static_cast<size_t>(Command::Count)> kCommandNames = {
    "RecordFullscreen", "RecordArea", "RecordWindow", "RecordSelectedArea", "RecordPickedWindow",
    "SnapFullscreen",   "SnapArea",   "SnapWindow",   "SnapSelectedArea",   "SnapPickedWindow",
    "Stop",             "Cut",        "VideoEditor",  "Settings",           "About",
    "SelectDisplay",    "ShowPanel",  "OpenFolder",   "Exit"};

}  // namespace

const char* ActivityName(Activity a) {
  const auto i = static_cast<size_t>(a);
  return i < kActivityNames.size() ? kActivityNames[i] : "?";
}

const char* CommandName(Command c) {
  const auto i = static_cast<size_t>(c);
  return i < kCommandNames.size() ? kCommandNames[i] : "?";
}

uint8_t BusyValueOf(Activity a) {
  switch (a) {
    case Activity::Recording: return 2;
    case Activity::Screenshot: return 3;
    case Activity::AreaForRecording: return 4;
    case Activity::AreaForScreenshot: return 5;
    case Activity::WindowForRecording: return 6;
    case Activity::WindowForScreenshot: return 7;
    case Activity::Cut: return 8;
    case Activity::Resizing: return 9;
    default: return 0;
  }
}

bool CommandAllowed(Command command, const std::vector<Activity>& running) {
  const auto i = static_cast<size_t>(command);
  if (i >= kTable.size()) return false;
  const Rule& rule = kTable[i];
  Mask present = 0;
  for (Activity a : running) present |= Bit(a);
  // The program resizing its own window is a step of whatever runs, never a reason to refuse.
  present &= ~Bit(Activity::Resizing);
  if (present & ~rule.beside) return false;
  return rule.needs == 0 || (present & rule.needs) != 0;
}

ActivityScope::ActivityScope(ActivityScope&& other) noexcept : owner_(other.owner_), id_(other.id_) {
  other.owner_ = nullptr;
}

ActivityScope& ActivityScope::operator=(ActivityScope&& other) noexcept {
  if (this != &other) {
    Leave();
    owner_ = other.owner_;
    id_ = other.id_;
    other.owner_ = nullptr;
  }
  return *this;
}

ActivityScope::~ActivityScope() { Leave(); }

void ActivityScope::Leave() {
  ActivityOwner* owner = owner_;
  owner_ = nullptr;
  if (owner) owner->Leave(id_);
}

ActivityScope ActivityOwner::Begin(Command command, Activity activity, std::function<void()> cancel) {
  if (!Allows(command)) return {};
  return Enter(activity, std::move(cancel));
}

ActivityScope ActivityOwner::Enter(Activity activity, std::function<void()> cancel) {
  const uint64_t id = nextId_++;
  entries_.push_back({id, activity, std::move(cancel)});
  return ActivityScope(this, id);
}

void ActivityOwner::Leave(uint64_t id) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return;
  entries_.erase(it);
  if (onLeave_) {
    // A copy: the callback may replace itself.
    const auto f = onLeave_;
    f();
  }
}

bool ActivityOwner::IsRunning(Activity a) const {
  return std::any_of(entries_.begin(), entries_.end(), [a](const Entry& e) { return e.activity == a; });
}

std::vector<Activity> ActivityOwner::Running() const {
  std::vector<Activity> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.activity);
  return out;
}

uint8_t ActivityOwner::BusyState() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (const uint8_t v = BusyValueOf(it->activity)) return v;
  return 0;
}

std::string ActivityOwner::Describe() const {
  std::string s;
  for (const auto& e : entries_) {
    if (!s.empty()) s += ", ";
    s += ActivityName(e.activity);
  }
  return s.empty() ? "idle" : s;
}

bool ActivityOwner::CancelAll() {
  // Ids first: a cancel may end other activities (or itself) at once.
  std::vector<uint64_t> ids;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->cancel) ids.push_back(it->id);
  for (uint64_t id : ids) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end() || !it->cancel) continue;
    const auto cancel = it->cancel;
    cancel();
  }
  return !ids.empty();
}

}  // namespace krv
