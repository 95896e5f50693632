/*
 * Checks how the application answers window events: a request to close, and a change of the system
 * appearance. Closing hides, destroys or is refused, depending on the window's label and, for the
 * update window, on the phase in the shared update state. A system change renews effects only as
 * long as no theme has been chosen.
 */
#include <gtest/gtest.h>

#include "headless/menu/menu_app_fixture.h"
#include "windows/window_effects.h"

namespace pellora::testing {
namespace {

TEST_F(MenuAppTest, ClosingMainOrSignInHidesIt) {
  launch();
  open("signin");
  // The main window starts hidden, so it is shown first; otherwise the check for a hidden window
  // would pass without the close request.
  ASSERT_TRUE(window("main").show().ok());
  for (const auto* label : {"main", "signin"}) {
    app().request_close(label);
    ASSERT_TRUE(app().has_window(label)) << label;
    EXPECT_FALSE(app().window(label).visible) << label;
  }
}

TEST_F(MenuAppTest, ClosingSettingsDestroysIt) {
  launch();
  open("settings");
  app().request_close("settings");
  EXPECT_FALSE(app().has_window("settings"));
}

TEST_F(MenuAppTest, UpdateWindowStaysOpenWhileAnUpdateRuns) {
  launch();
  // Covers each running phase, with download progress both with and without a known total.
  const std::vector<UpdatePhase> running = {UpdateDownloading{10, std::nullopt},
                                            UpdateDownloading{10, 100}, UpdateInstalling{},
                                            UpdateRestarting{}};
  open("update");
  for (const auto& phase : running) {
    // The lock is held by a temporary and is released at the end of this statement, before the
    // close request is handled.
    lock_update_state()->emplace(UpdateState{"2.0.0", phase});
    app().request_close("update");
    ASSERT_TRUE(app().has_window("update"));
    EXPECT_TRUE(app().window("update").visible);
    // This lock lives until the end of the loop body, so it is free again when the next phase is
    // stored.
    auto slot = lock_update_state();
    ASSERT_TRUE(slot->has_value());
    EXPECT_EQ((*slot)->phase, phase);
  }
}

// A failed update no longer holds the window open, and closing it also empties the update state,
// so the old failure is not kept.
TEST_F(MenuAppTest, UpdateWindowClosesAfterAFailureAndClearsIt) {
  launch();
  open("update");
  lock_update_state()->emplace(UpdateState{"2.0.0", UpdateFailed{"reason", "detail"}});
  app().request_close("update");
  EXPECT_FALSE(app().has_window("update"));
  EXPECT_FALSE(lock_update_state()->has_value());
}

TEST_F(MenuAppTest, UpdateWindowClosesWhenNoUpdateRuns) {
  launch();
  open("update");
  app().request_close("update");
  EXPECT_FALSE(app().has_window("update"));
}

TEST_F(MenuAppTest, SystemChangeBeforeAChoiceReappliesTheChangedWindowsEffects) {
  launch(with_system(shell::Appearance::Light));
  open("settings");
  open("signin");
  open("update");
  // No run_until_idle() follows, so the effects must be in place when this call returns.
  app().change_system_appearance(shell::Appearance::Dark);
  EXPECT_TRUE(has_effect("main", true));
  EXPECT_TRUE(has_effect("settings", true));
  // The sign-in and update windows are left out, as they are when a theme is chosen.
  EXPECT_EQ(operations("signin", "set_effect"), 0);
  EXPECT_EQ(operations("update", "set_effect"), 0);

  app().change_system_appearance(shell::Appearance::Light);
  EXPECT_TRUE(has_effect("main", false));
}

TEST_F(MenuAppTest, SystemChangeAfterAChoiceReappliesNothing) {
  launch(with_system(shell::Appearance::Light));
  open("settings");
  ASSERT_TRUE(apply_theme(handle(), true));
  app().run_until_idle();
  // Counted after the choice has settled, so any later increase could only come from the system
  // change.
  const auto main_effects = operations("main", "set_effect");
  const auto settings_effects = operations("settings", "set_effect");
  app().change_system_appearance(shell::Appearance::Light);
  EXPECT_EQ(operations("main", "set_effect"), main_effects);
  EXPECT_EQ(operations("settings", "set_effect"), settings_effects);
  EXPECT_TRUE(has_effect("main", true));
}

}  // namespace
}  // namespace pellora::testing
