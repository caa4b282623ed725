/*
 * Checks the numbered dialogs: which texts, icon and buttons a number produces, and what the
 * pressed button changes in CutDialogState. NumberedMessage builds the description from a
 * translation function and the state; ShowNumberedMessage hands it to a callback and applies the
 * button id that comes back. The tests supply that callback themselves, so they choose the button
 * without a user.
 */
#include "ui/messages.hpp"

#include <gtest/gtest.h>

#include <map>

namespace krv {
namespace {

// Translates two texts and returns any other unchanged, so one dialog can mix languages: Yes
// becomes Ja while No stays No.
TranslateFn German() {
  return [](const std::string& s) {
    static const std::map<std::string, std::string> de = {{"Do you want to preview the edited video?", "Vorschau?"},
                                                          {"Yes", "Ja"}};
    auto it = de.find(s);
    return it == de.end() ? s : it->second;
  };
}

TEST(NumberedMessages, TextsAreTranslatedOneByOne) {
  CutDialogState st;
  auto d = NumberedMessage(3, German(), st);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "Korvane Screen Recorder");
  EXPECT_EQ(d->instruction, "Vorschau?");
  EXPECT_EQ(d->buttons, (std::vector<std::string>{"Ja", "No"})) << "a missing key stays English beside a translated one";
  EXPECT_EQ(d->icon, DialogIcon::Question);
}

TEST(NumberedMessages, CutConfirmationContent) {
  CutDialogState st;
  st.cutDuration = "00:01:05";
  auto d = NumberedMessage(2, [](const std::string& s) { return s; }, st);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->content,
            "Your video will be cut to the desired length (00:01:05).\rYou can find the new edited video file in the "
            "same folder as the original video.");
  EXPECT_EQ(d->buttons, (std::vector<std::string>{"Continue", "Cancel"}));
  EXPECT_EQ(NumberedMessage(4, [](const std::string& s) { return s; }, st)->icon, DialogIcon::Warning);
}

TEST(NumberedMessages, ButtonEffects) {
  const auto same = [](const std::string& s) { return s; };
  // The rows for tip 2 start with the flag opposite to the expected result, and those for tip 3
  // with an old preview name, so a button that changes nothing fails the check.
  struct Case {
    int tip, button;
    bool cancelledBefore;
    const char* previewBefore;
    bool cancelledAfter;
    const char* previewAfter;
  } cases[] = {
      {2, 100, true, "", false, ""},     // Continue: flag cleared first
      {2, 101, false, "", true, ""},     // Cancel
      {2, 2, false, "", true, ""},       // Esc, Alt+F4 or the close box: no cut
      {2, 0, false, "", true, ""},       // the dialog could not be shown: no cut
      {3, 100, false, "old", false, "cut.mp4"},
      {3, 101, false, "old", false, ""},
      {3, 2, false, "old", false, ""},   // closed: no preview, and never an earlier cut's file
  };
  for (const auto& c : cases) {
    CutDialogState st;
    st.cutCancelled = c.cancelledBefore;
    st.previewFile = c.previewBefore;
    st.cutResultFile = "cut.mp4";
    int shown = 0;
    // The comma operator first counts the showing, then returns the row's button id as the pressed
    // one.
    ShowNumberedMessage(c.tip, same, st, [&](const TaskDialogSpec&) { return ++shown, c.button; });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(st.cutCancelled, c.cancelledAfter) << c.tip << "/" << c.button;
    EXPECT_EQ(st.previewFile, c.previewAfter) << c.tip << "/" << c.button;
  }
}

TEST(NumberedMessages, UnknownNumberShowsNothing) {
  CutDialogState st;
  int shown = 0;
  // Number 5 has no dialog, so the callback that would raise the count must not run.
  ShowNumberedMessage(5, [](const std::string& s) { return s; }, st, [&](const TaskDialogSpec&) { return ++shown; });
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace krv
