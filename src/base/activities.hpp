#pragma once
// The one owner of what runs now. Every activity (a recording, a cut, a selection, a screenshot,
// a modal window, the exit) enters and leaves through it with an ActivityScope; BusyState is
// derived from what runs, and one table says which command may start beside which activities.
// Used on the user-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krv {

enum class Activity : uint8_t {
  Recording,            // from the launch until the encoder's end has been handled
  Cut,                  // from the cut question until the cut encoder's end
  AreaForRecording,     // the area overlay for a recording
  AreaForScreenshot,    // the area overlay for a screenshot
  WindowForRecording,   // window picking for a recording
  WindowForScreenshot,  // window picking for a screenshot
  Screenshot,           // copying and saving the picture
  Settings,             // the settings dialog
  About,                // the About box
  Editor,               // the video editor window
  Dialog,               // a message box or task dialog of the program
  Exit,                 // the program is closing
  Resizing,             // the program sizes its main window itself
  Count
};

enum class Command : uint8_t {
  RecordFullscreen,
  RecordArea,
  RecordWindow,
  RecordSelectedArea,    // the overlay's "Select"
  RecordPickedWindow,    // a window picked for a recording
  SnapFullscreen,
  SnapArea,
  SnapWindow,
  SnapSelectedArea,      // the overlay's "Capture"
  SnapPickedWindow,      // a window picked for a screenshot
  Stop,
  Cut,                   // the editor's "Cut Video"
  VideoEditor,
  Settings,
  About,
  SelectDisplay,
  ShowPanel,             // tray icon, tray default item, a second start's restore request
  OpenFolder,
  Exit,
  Count
};

const char* ActivityName(Activity a);
const char* CommandName(Command c);

// The BusyState value an activity stands for; 0 for those that have none (modal windows, exit).
uint8_t BusyValueOf(Activity a);

// The table: whether `command` may start while exactly the activities in `running` run.
bool CommandAllowed(Command command, const std::vector<Activity>& running);

class ActivityOwner;

// Proof that an activity runs; leaving happens when it is destroyed or Leave() is called.
class ActivityScope {
 public:
  ActivityScope() = default;
  ActivityScope(ActivityScope&& other) noexcept;
  ActivityScope& operator=(ActivityScope&& other) noexcept;
  ActivityScope(const ActivityScope&) = delete;
  ActivityScope& operator=(const ActivityScope&) = delete;
  ~ActivityScope();

  explicit operator bool() const { return owner_ != nullptr; }
  void Leave();

 private:
  friend class ActivityOwner;
  ActivityScope(ActivityOwner* owner, uint64_t id) : owner_(owner), id_(id) {}
  ActivityOwner* owner_ = nullptr;
  uint64_t id_ = 0;
};

class ActivityOwner {
 public:
  ActivityOwner() = default;
  ActivityOwner(const ActivityOwner&) = delete;
  ActivityOwner& operator=(const ActivityOwner&) = delete;

  // Enters `activity` when the table allows `command` now; an empty scope when it does not.
  // `cancel`, when given, asks the activity to end (used when the program exits).
  ActivityScope Begin(Command command, Activity activity, std::function<void()> cancel = {});
  // Enters unconditionally: a step of something that runs already (the end of a recording
  // opening the editor, a message box, the program sizing its window).
  ActivityScope Enter(Activity activity, std::function<void()> cancel = {});

  bool Allows(Command command) const { return CommandAllowed(command, Running()); }
  bool IsRunning(Activity a) const;
  bool Idle() const { return entries_.empty(); }
  std::vector<Activity> Running() const;
  // The newest running activity that has a BusyState value decides it; 0 when none does.
  uint8_t BusyState() const;
  // "Recording, Dialog": for log lines.
  std::string Describe() const;

  // Asks every running activity that can be cancelled to end, newest first. Returns whether
  // any was asked.
  bool CancelAll();
  // Called after an activity has left (not from the destructor of the owner).
  void SetOnLeave(std::function<void()> f) { onLeave_ = std::move(f); }

 private:
  friend class ActivityScope;
  void Leave(uint64_t id);

  struct Entry {
    uint64_t id;
    Activity activity;
    std::function<void()> cancel;
  };
  std::vector<Entry> entries_;
  uint64_t nextId_ = 1;
  std::function<void()> onLeave_;
};

}  // namespace krv
