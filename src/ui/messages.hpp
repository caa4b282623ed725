#pragma once
// Numbered task dialogs and the other user messages' texts.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace krv {

enum class DialogIcon { None, Information, Warning, Question, Error };

struct TaskDialogSpec {
  std::string title;
  std::string instruction;
  std::string content;
  std::vector<std::string> buttons;  // identifiers 100, 101, ... in this order; 100 is default
  DialogIcon icon = DialogIcon::None;
  bool commandLinks = false;       // buttons shown as command links
  std::string verificationText;    // a check box under the buttons when not empty
};

inline constexpr int kFirstCustomButton = 100;

// What the cut dialogs read and set.
struct CutDialogState {
  bool cutCancelled = false;
  std::string cutDuration;  // hh:mm:ss of the range to keep
  std::string cutResultFile;
  std::string previewFile;
};

using TranslateFn = std::function<std::string(const std::string&)>;

// The dialog of a message number, texts translated now; nullopt for numbers it does not know.
std::optional<TaskDialogSpec> NumberedMessage(int tip, const TranslateFn& tr, const CutDialogState& state);
// Applies the pressed button (100, 101, or anything else for a close without a button).
void ApplyNumberedMessageResult(int tip, int buttonId, CutDialogState& state);

// Shows a task dialog and returns the identifier of the button that closed it.
using TaskDialogRunner = std::function<int(const TaskDialogSpec&)>;
// Builds, shows and acts on a numbered message; returns false always (no caller uses it).
bool ShowNumberedMessage(int tip, const TranslateFn& tr, CutDialogState& state, const TaskDialogRunner& run);

// The first-minimise balloon text.
std::string MinimizedBalloonText(const TranslateFn& tr);
// The plain box shown when the encoder is missing or the capture filters are not installed.
std::string NotInstalledText(const TranslateFn& tr);

}  // namespace krv
