/*
 * Exercises a theme choice from both entrances: set_theme_command, called on behalf of a window,
 * and apply_theme, called directly. A choice is stored in the shared state as the preference, and
 * from there shows in the windows' appearance, their effects, the commands sent to the pages and
 * the check marks in the menu. Part of that work is queued, so the tests drain the loop before
 * they look at windows and counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/set_theme_command.h"
#include "headless/menu/menu_app_fixture.h"
#include "windows/window_effects.h"

namespace pellora::testing {
namespace {

// Adds to the menu fixture a launch with all four kinds of window and a helper that issues the
// command. Each test must launch for itself, because the launch options differ.
class ThemeTest : public MenuAppTest {
 protected:
  // main (hidden), settings, signin and update, on a dark system.
  void launch_with_windows(shell::Appearance system = shell::Appearance::Dark) {
    launch(with_system(system));
    open("settings");
    open("signin");
    open("update");
  }

  // Runs the command as if the page in `caller` had sent it, then drains the loop so that its
  // effects can be read. A failed reply is recorded and turned into the string "failed", which
  // never equals the null that callers compare with.
  nlohmann::json set_theme(std::string_view caller, const std::string& theme) {
    auto reply = set_theme_command(handle(), window(caller), theme);
    app().run_until_idle();
    EXPECT_TRUE(reply.ok());
    return reply.ok() ? *reply : nlohmann::json("failed");
  }

  static constexpr const char* kLabels[] = {"main", "settings", "signin", "update"};
};

TEST_F(ThemeTest, OnlyExactLightOrDarkChangesAnything) {
  launch_with_windows();
  // The match is exact: case, surrounding spaces, the empty string and even "system" count as
  // unknown. Such a value still gets a successful null reply, so the checks below have to prove
  // that nothing changed.
  for (const std::string theme : {"Dark", " dark", "dark ", "LIGHT", "", "system", "darkness"}) {
    EXPECT_EQ(set_theme("main", theme), nlohmann::json(nullptr)) << theme;
  }
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::System);
  EXPECT_EQ(app().app_appearance(), std::nullopt);
  for (const auto* label : kLabels) {
    EXPECT_EQ(page_commands(label, "theme-dark"), 0) << label;
    EXPECT_EQ(page_commands(label, "theme-light"), 0) << label;
    EXPECT_EQ(operations(label, "set_appearance"), 0) << label;
  }
}

// The stored preference goes from System to Dark, and that is the change that counts, although the
// windows already looked dark.
TEST_F(ThemeTest, DarkOnADarkSystemStillCountsAsAChange) {
  launch_with_windows(shell::Appearance::Dark);
  EXPECT_EQ(set_theme("settings", "dark"), nlohmann::json(nullptr));
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::Dark);
  // Effects again on every window but the sign-in and update windows.
  EXPECT_TRUE(has_effect("main", true));
  EXPECT_TRUE(has_effect("settings", true));
  EXPECT_EQ(operations("signin", "set_effect"), 0);
  EXPECT_EQ(operations("update", "set_effect"), 0);
  // Every page but the caller's hears of it, the sign-in and update pages included.
  EXPECT_EQ(page_commands("settings", "theme-dark"), 0);
  for (const auto* label : {"main", "signin", "update"}) {
    EXPECT_EQ(page_commands(label, "theme-dark"), 1) << label;
  }
  EXPECT_EQ(app().window("main").forced_appearance, shell::Appearance::Dark);
  EXPECT_EQ(app().window("signin").forced_appearance, std::nullopt);
  EXPECT_EQ(app().window("update").forced_appearance, std::nullopt);
}

// Two separate counters tell the steps apart: the second "dark" must add one set_appearance but no
// set_effect.
TEST_F(ThemeTest, RepeatingTheChoiceReappliesAppearanceButNoEffectsOrBroadcast) {
  launch_with_windows();
  set_theme("main", "dark");
  const auto effects = operations("main", "set_effect");
  const auto appearances = operations("main", "set_appearance");
  set_theme("main", "dark");
  EXPECT_EQ(operations("main", "set_effect"), effects);
  EXPECT_EQ(operations("main", "set_appearance"), appearances + 1);
  // Still one after two identical choices, so the second was not broadcast.
  EXPECT_EQ(page_commands("settings", "theme-dark"), 1);
  EXPECT_EQ(app().menu_checked("theme-dark"), true);
  EXPECT_EQ(app().menu_checked("theme-light"), false);

  set_theme("main", "light");
  EXPECT_EQ(app().menu_checked("theme-dark"), false);
  EXPECT_EQ(app().menu_checked("theme-light"), true);
  EXPECT_TRUE(has_effect("settings", false));
  EXPECT_EQ(page_commands("settings", "theme-light"), 1);
  // The caller is left out of the broadcast, so main gets no command for its own choice.
  EXPECT_EQ(page_commands("main", "theme-light"), 0);
}

TEST_F(ThemeTest, CommandBodyRunsOffTheMainThread) {
  launch_with_windows(shell::Appearance::Light);
  std::atomic<bool> done = false;
  // The placeholder differs from null, so the null found later must have been written by the
  // worker.
  shell::Result<nlohmann::json> reply = nlohmann::json("unset");
  // The window and the handle are fetched on the main thread, before the worker starts.
  const auto caller = window("settings");
  const auto app_handle = handle();
  std::thread worker([&] {
    reply = set_theme_command(app_handle, caller, "dark");
    done = true;
  });
  // The main loop has to keep turning while the worker runs, since the command may need it;
  // joining first would stop the loop. `done` is set after `reply`, and the join comes before
  // `reply` is read.
  EXPECT_TRUE(app().run_until([&] { return done.load(); }));
  worker.join();
  app().run_until_idle();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, nlohmann::json(nullptr));
  EXPECT_TRUE(has_effect("main", true));
  EXPECT_EQ(page_commands("main", "theme-dark"), 1);
  EXPECT_EQ(page_commands("settings", "theme-dark"), 0);
  EXPECT_EQ(app().menu_checked("theme-dark"), true);
}

TEST_F(ThemeTest, CheckItemsFollowThePairItself) {
  launch_with_windows();
  set_theme("main", "light");
  // Reads the marks from the items kept in the state rather than from the installed menu, so both
  // views of the same marks are covered.
  const auto pair = state().theme_menu_items.get();
  ASSERT_TRUE(pair);
  EXPECT_TRUE(pair->light.checked());
  EXPECT_FALSE(pair->dark.checked());
}

// With no menu there are no items to mark: the marks read as empty instead of false, and the theme
// is applied all the same.
TEST_F(ThemeTest, WithoutAMenuBarThemesApplyAndNoMarksAreSet) {
  launch(without_menu());
  EXPECT_TRUE(apply_theme(handle(), true));
  app().run_until_idle();
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::Dark);
  EXPECT_EQ(app().window("main").forced_appearance, shell::Appearance::Dark);
  EXPECT_EQ(app().menu_checked("theme-light"), std::nullopt);
  EXPECT_EQ(app().menu_checked("theme-dark"), std::nullopt);
  // Dark is already the preference, so this call reports that nothing changed.
  EXPECT_FALSE(apply_theme(handle(), true));
}

// Three operations are made to fail, and apply_theme must still return true, store the preference
// and install the effects.
TEST_F(ThemeTest, FailuresOfAppearanceAndMarksDoNotStopTheRest) {
  launch_with_windows();
  app().fail_operation("set_app_appearance", "no");
  app().fail_operation("set_appearance", "no");
  app().fail_operation("set_menu_checked", "no");
  EXPECT_TRUE(apply_theme(handle(), true));
  app().run_until_idle();
  EXPECT_TRUE(has_effect("main", true));
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::Dark);
}

TEST_F(ThemeTest, IsDarkThemeFollowsThePreferenceThenTheWindow) {
  launch_with_windows(shell::Appearance::Dark);
  EXPECT_TRUE(is_dark_theme(handle(), window("main")));
  ASSERT_TRUE(apply_theme(handle(), false));
  app().run_until_idle();
  EXPECT_FALSE(is_dark_theme(handle(), window("main")));
  // The sign-in window is on a dark system, yet the answer is light.
  EXPECT_FALSE(is_dark_theme(handle(), window("signin")));  // the preference decides
  ASSERT_TRUE(apply_theme(handle(), true));
  // Asked without draining the loop first: the preference is already stored when apply_theme
  // returns.
  EXPECT_TRUE(is_dark_theme(handle(), window("settings")));
}

// No preference is chosen here, so the answer comes from the window itself, first while it exists
// and then after it has been destroyed.
TEST_F(ThemeTest, IsDarkThemeOnALightSystemAndAGoneWindow) {
  launch(with_system(shell::Appearance::Light));
  const auto main = window("main");
  EXPECT_FALSE(is_dark_theme(handle(), main));
  ASSERT_TRUE(main.destroy().ok());
  app().run_until_idle();
  EXPECT_FALSE(is_dark_theme(handle(), main));  // the failed query counts as light
}

}  // namespace
}  // namespace pellora::testing
