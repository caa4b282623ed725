/*
 * Supplies the texts of user messages and applies the answers to the numbered ones.
 * ShowNumberedMessage builds the dialog, hands it to the runner it was given and passes the
 * returned button on, so no window code is needed here. CutDialogState carries data both ways: the
 * duration goes into question 2, and the answers to 2 and 3 are stored in it.
 */
#include "ui/messages.hpp"

#include "base/settings.hpp"

namespace krv {

std::optional<TaskDialogSpec> NumberedMessage(int tip, const TranslateFn& tr, const CutDialogState& state) {
  TaskDialogSpec d;
  d.title = kProgramTitle;
  switch (tip) {
    case 2:
      d.icon = DialogIcon::Question;
      d.instruction = tr("Do you want to cut the video?");
      d.content = tr("Your video will be cut to the desired length") + " (" + state.cutDuration + ").\r" +
                  tr("You can find the new edited video file in the same folder as the original video.");
      d.buttons = {tr("Continue"), tr("Cancel")};
      return d;
    case 3:
      d.icon = DialogIcon::Question;
      d.instruction = tr("Do you want to preview the edited video?");
      d.buttons = {tr("Yes"), tr("No")};
      return d;
    case 4:
      d.icon = DialogIcon::Warning;
      d.instruction = tr("Video Processing is running, please wait....");
      d.buttons = {tr("OK")};
      return d;
  }
  return std::nullopt;
}

void ApplyNumberedMessageResult(int tip, int buttonId, CutDialogState& s) {
  // Only the first button agrees: Esc, Alt+F4 and the close box are a "no", never a "yes".
  if (tip == 2) s.cutCancelled = buttonId != kFirstCustomButton;
  // A refusal clears previewFile, so a path from an earlier "yes" does not linger.
  if (tip == 3) s.previewFile = buttonId == kFirstCustomButton ? s.cutResultFile : std::string();
}

bool ShowNumberedMessage(int tip, const TranslateFn& tr, CutDialogState& state, const TaskDialogRunner& run) {
  // Cleared before the dialog runs, so no cancellation from an earlier cut is visible while the
  // question is open.
  if (tip == 2) state.cutCancelled = false;
  const auto spec = NumberedMessage(tip, tr, state);
  // An unknown number ends here, without calling the runner.
  if (!spec) return false;
  ApplyNumberedMessageResult(tip, run(*spec), state);
  return false;
}

std::string MinimizedBalloonText(const TranslateFn& tr) {
  return std::string(kProgramTitle) + " " +
         tr("has minimized to the systray for faster access on next use. Click on this icon to open the Screen "
            "Recorder control panel.");
}

std::string NotInstalledText(const TranslateFn& tr) {
  return tr("The software is not correctly installed.") + "\r\n" +
         tr("Please uninstall the software, restart your PC and install the latest version.");
}

}  // namespace krv
