/*
 * Checks how the display menu is planned, how a rectangle or index is matched to a display, and
 * how a Recorder applies both. The first tests call the planning functions directly with counts
 * and bounds. The fixture then runs a Recorder on fakes and a real settings store, following a
 * choice from the stored index through the menu to SelectedDisplay and the captured area. The
 * selection in memory and the stored index are checked separately because they may differ.
 */
#include "selection/display.hpp"

#include <gtest/gtest.h>

#include "base/temp_dir.hpp"
#include "recording/recorder_fakes.hpp"

namespace krv {
namespace {

TEST(DisplayMenu, OneDisplayHidesTheMenu) {
  // With a single display the stored 3 cannot apply, so the plan selects 0 and asks for the store
  // to be overwritten.
  const auto plan = PlanDisplayMenu(1, 3, "Display");
  EXPECT_FALSE(plan.model.visible);
  EXPECT_TRUE(plan.model.items.empty());
  EXPECT_EQ(plan.selectedDisplay, 0);
  EXPECT_TRUE(plan.storeZero);
}

TEST(DisplayMenu, ThreeDisplays) {
  const auto plan = PlanDisplayMenu(3, 1, "Bildschirm");
  EXPECT_TRUE(plan.model.visible);
  // Item names and indices count from 0, captions from 1.
  EXPECT_EQ(plan.model.items, (std::vector<DisplayMenuItem>{{"Monitor0", "Bildschirm 1", 0, false},
                                                          {"Monitor1", "Bildschirm 2", 1, true},
                                                          {"Monitor2", "Bildschirm 3", 2, false}}));
  EXPECT_EQ(plan.selectedDisplay, 1);
  EXPECT_FALSE(plan.storeZero);

  const auto stale = PlanDisplayMenu(3, 5, "Display");
  EXPECT_EQ(stale.selectedDisplay, 0);
  EXPECT_TRUE(stale.model.items[0].checked);
  EXPECT_FALSE(stale.storeZero);  // the store keeps 5 until the user picks a display
}

TEST(DisplayMenu, DisplayOfARectangle) {
  const std::vector<DisplayInfo> displays = {{Rect::FromBounds(0, 0, 1280, 800)},
                                             {Rect::FromBounds(1280, 0, 1920, 1080)},
                                             {Rect::FromBounds(-1024, -768, 1024, 768)}};
  EXPECT_EQ(DisplayIndexForRect(displays, Rect::FromBounds(10, 10, 400, 95)), 0);
  // The rectangle spans 1200 to 1600, with 80 pixels on the first display and 320 on the second,
  // so the larger share decides.
  EXPECT_EQ(DisplayIndexForRect(displays, Rect::FromBounds(1200, 10, 400, 95)), 1);  // mostly on the second
  EXPECT_EQ(DisplayIndexForRect(displays, Rect::FromBounds(-500, -500, 100, 100)), 2);
  EXPECT_EQ(DisplayIndexForRect(displays, Rect::FromBounds(5000, 10, 100, 100)), 1);  // off-screen: nearest
  EXPECT_EQ(DisplayIndexForRect({}, Rect::FromBounds(0, 0, 1, 1)), -1);
  EXPECT_EQ(DisplayForIndex(displays, 2), &displays[2]);
  // An index past the end gives the first display; only an empty list gives null.
  EXPECT_EQ(DisplayForIndex(displays, 3), &displays[0]);
  EXPECT_EQ(DisplayForIndex({}, 0), nullptr);
}

class DisplayMenuFlow : public TempDir {
 protected:
  void SetUp() override {
    // The base class goes first because Path needs its temporary directory.
    TempDir::SetUp();
    state.Store = std::make_unique<SettingsStore>(Path("KorvaneScreenRec.xml"));
  }
  AppState state;
  test::FakeHost host;
  test::FakeServices svc;
  // Declared last because it is built from the three members above. It is constructed before SetUp
  // runs, so before this Store exists.
  Recorder rec{state, host, svc};
};

TEST_F(DisplayMenuFlow, OneDisplayRewritesTheStoredIndex) {
  state.Store->WriteInteger("Settings\\DefaultDisplay", 2);
  state.SelectedDisplay = 2;
  rec.UpdateDisplayMenu();
  EXPECT_FALSE(host.displayMenu.visible);
  EXPECT_EQ(state.SelectedDisplay, 0);
  // The default of -1 tells a missing value apart from a stored 0.
  EXPECT_EQ(state.Store->ReadInteger("Settings\\DefaultDisplay", -1), 0);
}

TEST_F(DisplayMenuFlow, StaleIndexAndPickingADisplay) {
  svc.displays = {{Rect::FromBounds(0, 0, 1280, 800)},
                  {Rect::FromBounds(-1920, 0, 1920, 1080)},
                  {Rect::FromBounds(1280, 0, 800, 600)}};
  state.Store->WriteInteger("Settings\\DefaultDisplay", 5);
  state.SelectedDisplay = 5;
  host.translations["Display"] = "Anzeige";
  // Index 5 does not exist among three displays: the selection falls back to 0, but the stored 5
  // survives until a click.
  rec.UpdateDisplayMenu();
  ASSERT_EQ(host.displayMenu.items.size(), 3u);
  EXPECT_EQ(host.displayMenu.items[2].caption, "Anzeige 3");
  EXPECT_TRUE(host.displayMenu.items[0].checked);
  EXPECT_EQ(state.SelectedDisplay, 0);
  EXPECT_EQ(state.Store->ReadInteger("Settings\\DefaultDisplay", -1), 5);

  // A click updates the selection, the store and the check mark together.
  rec.ClickMenuDisplay(1);
  EXPECT_EQ(state.SelectedDisplay, 1);
  EXPECT_EQ(state.Store->ReadInteger("Settings\\DefaultDisplay", -1), 1);
  EXPECT_FALSE(host.displayMenu.items[0].checked);
  EXPECT_TRUE(host.displayMenu.items[1].checked);

  rec.ClickMenuDisplay(9);  // not an item of the menu
  EXPECT_EQ(state.SelectedDisplay, 1);

  // The next full-display recording covers the second display, left of the primary one.
  state.Settings.RecVideoShowCountdown = false;
  // The selection takes its left edge and width from the bounds of display 1, so a negative left
  // must be kept.
  rec.Fullscreen1Click();
  EXPECT_EQ(state.CaptureSelection.position_left, -1920);
  EXPECT_EQ(state.CaptureSelection.width, 1920);
}

}  // namespace
}  // namespace krv
