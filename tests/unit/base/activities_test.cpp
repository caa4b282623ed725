/*
 * Checks which commands may start beside the activities that are already running, and the owner
 * that keeps track of those activities. CommandAllowed decides from a command and a list of
 * running activities alone, so its tests can try every command against a table of situations.
 * ActivityOwner tracks activities in the order they were entered and hands out a movable
 * ActivityScope for each one. Begin consults the command table and may return an empty scope,
 * while Enter takes no command and so has nothing to check. Leaving a scope, by hand or through
 * its destructor, ends the activity.
 */
#include "base/activities.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace krv {
namespace {

using A = Activity;
using C = Command;

// The command table against what runs: one row per situation, the commands it allows.
TEST(CommandTable, WhatMayStartBesideWhatRuns) {
  struct Row {
    const char* situation;
    std::vector<A> running;
    std::vector<C> allowed;  // every other command is refused
  };
  // Added to each row below, which is why the rows do not list them: these three are accepted even
  // while a cut is running.
  const std::vector<C> kAlways = {C::ShowPanel, C::OpenFolder, C::Exit};
  const std::vector<Row> rows = {
      {"idle",
       {},
       {C::RecordFullscreen, C::RecordArea, C::RecordWindow, C::SnapFullscreen, C::SnapArea, C::SnapWindow,
        C::VideoEditor, C::Settings, C::About, C::SelectDisplay}},
      {"recording", {A::Recording}, {C::SnapFullscreen, C::SnapArea, C::SnapWindow, C::Stop}},
      {"area overlay for a recording", {A::AreaForRecording}, {C::RecordSelectedArea}},
      {"window pick for a recording", {A::WindowForRecording}, {C::RecordPickedWindow}},
      {"area overlay for a screenshot", {A::AreaForScreenshot}, {C::SnapSelectedArea}},
      {"window pick for a screenshot", {A::WindowForScreenshot}, {C::SnapPickedWindow}},
      {"screenshot", {A::Screenshot}, {}},
      {"tray screenshot pick during a recording", {A::Recording, A::WindowForScreenshot}, {C::SnapPickedWindow, C::Stop}},
      {"tray area screenshot during a recording", {A::Recording, A::AreaForScreenshot}, {C::SnapSelectedArea, C::Stop}},
      {"screenshot during a recording", {A::Recording, A::Screenshot}, {C::Stop}},
      // The encoder ended inside the pick's loop: what is left is the pick alone.
      {"recording ended during the pick", {A::WindowForScreenshot}, {C::SnapPickedWindow}},
      {"editor", {A::Editor}, {C::Cut}},
      {"cut question", {A::Editor, A::Cut, A::Dialog}, {}},
      {"cut running", {A::Editor, A::Cut}, {}},
      {"settings dialog", {A::Settings}, {}},
      {"message box over the settings dialog", {A::Settings, A::Dialog}, {}},
      {"about", {A::About}, {}},
      {"error dialog after a recording", {A::Dialog}, {}},
      // A step of whatever runs, never a reason to refuse on its own.
      {"the program resizing itself",
       {A::Resizing},
       {C::RecordFullscreen, C::RecordArea, C::RecordWindow, C::SnapFullscreen, C::SnapArea, C::SnapWindow,
        C::VideoEditor, C::Settings, C::About, C::SelectDisplay}},
  };
  for (const Row& row : rows) {
    std::vector<C> allowed = row.allowed;
    allowed.insert(allowed.end(), kAlways.begin(), kAlways.end());
    // The walk needs command values that run from 0 without gaps, with Count last. A command added
    // later is then tried against every row and must be listed wherever it is allowed.
    for (int i = 0; i < static_cast<int>(C::Count); ++i) {
      const C c = static_cast<C>(i);
      const bool expected = std::find(allowed.begin(), allowed.end(), c) != allowed.end();
      EXPECT_EQ(CommandAllowed(c, row.running), expected) << row.situation << ": " << CommandName(c);
    }
  }
}

TEST(CommandTable, TheExitRefusesEverything) {
  // Here even ShowPanel, OpenFolder and Exit itself are refused, whatever else is still running
  // beside the exit.
  for (const std::vector<A>& running :
       {std::vector<A>{A::Exit}, std::vector<A>{A::Recording, A::Exit}, std::vector<A>{A::Cut, A::Exit}})
    for (int i = 0; i < static_cast<int>(C::Count); ++i)
      EXPECT_FALSE(CommandAllowed(static_cast<C>(i), running)) << CommandName(static_cast<C>(i));
}

TEST(ActivityOwner, BusyStateFollowsTheNewestActivityThatHasOne) {
  ActivityOwner owner;
  EXPECT_EQ(owner.BusyState(), 0);
  ActivityScope recording = owner.Enter(A::Recording);
  EXPECT_EQ(owner.BusyState(), 2);
  {
    ActivityScope pick = owner.Enter(A::WindowForScreenshot);
    EXPECT_EQ(owner.BusyState(), 7);
    {
      ActivityScope shot = owner.Enter(A::Screenshot);
      EXPECT_EQ(owner.BusyState(), 3);
    }
    // The closing brace ended the screenshot, so the pick is the newest activity with a value
    // again.
    EXPECT_EQ(owner.BusyState(), 7);
    // The recording ends while the pick runs: nothing brings its 2 back afterwards.
    recording.Leave();
    EXPECT_EQ(owner.BusyState(), 7);
  }
  EXPECT_EQ(owner.BusyState(), 0);
  EXPECT_TRUE(owner.Idle());

  // Modal windows have no value of their own; the cut under its question still reads 8.
  ActivityScope editor = owner.Enter(A::Editor);
  EXPECT_EQ(owner.BusyState(), 0);
  ActivityScope cut = owner.Enter(A::Cut);
  ActivityScope question = owner.Enter(A::Dialog);
  EXPECT_EQ(owner.BusyState(), 8);
  // The text lists activities oldest first, including those without a busy value.
  EXPECT_EQ(owner.Describe(), "Editor, Cut, Dialog");
}

TEST(ActivityOwner, BeginAsksTheTableAndScopesLeaveOnEveryPath) {
  ActivityOwner owner;
  int leaves = 0;
  // The callback refers to the local counter, which outlives the scopes because it is declared
  // before them.
  owner.SetOnLeave([&] { ++leaves; });
  ActivityScope first = owner.Begin(C::RecordFullscreen, A::Recording);
  ASSERT_TRUE(first);
  // The refused Begin returns an empty scope. Its destruction must not count as a leave, which the
  // count of 1 further down confirms.
  EXPECT_FALSE(owner.Begin(C::RecordFullscreen, A::Recording));  // one recording at a time
  EXPECT_FALSE(owner.Begin(C::Settings, A::Settings));

  // Moving keeps one activity; leaving twice leaves once.
  ActivityScope moved = std::move(first);
  // The scope moved from is empty, so only the new one can end the activity.
  EXPECT_FALSE(first);
  moved.Leave();
  moved.Leave();
  EXPECT_EQ(leaves, 1);
  EXPECT_TRUE(owner.Idle());

  try {
    ActivityScope settings = owner.Begin(C::Settings, A::Settings);
    EXPECT_TRUE(owner.IsRunning(A::Settings));
    // Unwinding destroys the scope before the handler below is entered, and that is the second
    // leave counted at the end.
    throw std::runtime_error("a handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(owner.Idle());
  EXPECT_EQ(leaves, 2);
}

TEST(ActivityOwner, CancelAllAsksNewestFirstAndSurvivesCancelsThatLeave) {
  ActivityOwner owner;
  std::vector<std::string> order;
  // Declared before the Enter calls because the callback for the cut refers to question, which is
  // filled in only later.
  ActivityScope editor, cut, question;
  editor = owner.Enter(A::Editor, [&] { order.push_back("editor"); });
  cut = owner.Enter(A::Cut, [&] {
    order.push_back("cut");
    // Newest first means that question has already left in its own callback, so this second Leave
    // must do no harm.
    question.Leave();  // ending the cut ends its question at once
  });
  question = owner.Enter(A::Dialog, [&] {
    order.push_back("question");
    // This removes an activity while CancelAll is still working through them, so the walk has to
    // cope with a list that shrinks under it.
    question.Leave();
  });
  ActivityScope recording = owner.Enter(A::Recording);  // nothing to cancel: the exit stops it
  // The recording is the newest but has no callback and is passed over. The result is true because
  // others could be asked.
  EXPECT_TRUE(owner.CancelAll());
  EXPECT_EQ(order, (std::vector<std::string>{"question", "cut", "editor"}));
  // Being asked does not end an activity by itself: question is gone because its callback left,
  // while the callbacks of cut and editor do not leave their own scopes.
  EXPECT_FALSE(owner.IsRunning(A::Dialog));

  ActivityOwner quiet;
  ActivityScope r = quiet.Enter(A::Recording);
  // The only activity has no cancel callback, so nobody was asked and the result is false.
  EXPECT_FALSE(quiet.CancelAll());
}

}  // namespace
}  // namespace krv
