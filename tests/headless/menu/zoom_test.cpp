/*
 * Drives the zoom menu ids and checks two records side by side: the factor the app state stores
 * under a window's label and the zoom the headless window received. The stored factor is what the
 * next step starts from, so it counts even when the window was replaced or refused the change.
 */
#include <gtest/gtest.h>

#include "headless/menu/menu_app_fixture.h"

namespace pellora::testing {
namespace {

std::optional<double> stored_zoom(AppState& state, const std::string& label) {
  // The map is held in a local so that the iterator stays valid. An empty result means no factor
  // was stored, which differs from a stored 1.0.
  const auto levels = state.zoom_levels.get();
  const auto it = levels.find(label);
  if (it == levels.end()) {
    return std::nullopt;
  }
  return it->second;
}

TEST_F(MenuAppTest, ZoomStepsAreStoredAndAppliedPerLabel) {
  launch();
  for (int i = 0; i < 10; ++i) {
    choose("zoom_in");
  }
  // Ten steps of 0.1 from 1.0 have to give exactly 2.0; adding 0.1 repeatedly in floating point
  // would drift away from it.
  EXPECT_EQ(stored_zoom(state(), "main"), 2.0);
  EXPECT_EQ(app().window("main").zoom, 2.0);
  for (int i = 0; i < 15; ++i) {
    choose("zoom_in");
  }
  // Fifteen more steps would reach 3.5, so the factor is held at the upper limit of 3.0.
  EXPECT_EQ(stored_zoom(state(), "main"), 3.0);
  EXPECT_EQ(app().window("main").zoom, 3.0);
  choose("zoom_reset");
  EXPECT_EQ(app().window("main").zoom, 1.0);
  for (int i = 0; i < 8; ++i) {
    choose("zoom_out");
  }
  // Eight steps down from 1.0 would reach 0.2, so the factor is held at the lower limit of 0.5.
  EXPECT_EQ(stored_zoom(state(), "main"), 0.5);
  EXPECT_EQ(app().window("main").zoom, 0.5);
}

TEST_F(MenuAppTest, FocusedWindowIsZoomedNotMain) {
  launch();
  open("settings");
  app().set_focus("settings", true);
  choose("zoom_in");
  EXPECT_EQ(app().window("settings").zoom, 1.1);
  EXPECT_EQ(app().window("main").zoom, 1.0);
  EXPECT_EQ(stored_zoom(state(), "main"), std::nullopt);

  app().set_focus("settings", false);
  choose("zoom_out");  // no window focused: the hidden main
  EXPECT_EQ(app().window("main").zoom, 0.9);
  EXPECT_EQ(stored_zoom(state(), "settings"), 1.1);
}

TEST_F(MenuAppTest, StoredFactorOutlivesTheWindowAndIsNotReapplied) {
  launch();
  open("settings");
  app().set_focus("settings", true);
  choose("zoom_in");
  choose("zoom_in");
  ASSERT_TRUE(window("settings").destroy().ok());
  app().run_until_idle();
  open("settings");
  EXPECT_EQ(app().window("settings").zoom, 1.0);
  app().set_focus("settings", true);
  choose("zoom_in");
  // The step starts from the stored 1.2, not from the 1.0 the new window shows, and so gives 1.3.
  EXPECT_EQ(app().window("settings").zoom, 1.3);
}

// The gate stops the zoom ids before anything is stored or applied, while other ids for the same
// window keep working.
TEST_F(MenuAppTest, ClosedZoomGateLeavesZoomAloneButNotHistory) {
  launch();
  close_zoom_gate();
  for (const auto* id : {"zoom_in", "zoom_out", "zoom_reset"}) {
    choose(id);
  }
  EXPECT_TRUE(state().zoom_levels.get().empty());
  EXPECT_EQ(operations("main", "set_zoom"), 0);
  choose("back");
  choose("reload");
  EXPECT_EQ(scripts_run("main", "history.back()"), 1);
  EXPECT_EQ(operations("main", "reload"), 1);
}

TEST_F(MenuAppTest, FailedZoomStillStoresTheFactor) {
  launch();
  app().fail_operation("set_zoom", "no zoom");
  choose("zoom_in");
  EXPECT_EQ(stored_zoom(state(), "main"), 1.1);
}

}  // namespace
}  // namespace pellora::testing
