/*
 * Checks which settings section names are accepted, how the sign-in and settings windows open, and
 * how a minimized window is brought back. The open functions are called from the test thread, and
 * the loop is then drained with run_until_idle() before the results are read from window
 * snapshots. The settings tests also depend on the signed-in state, which report("main", true)
 * sets and report("main", false) takes away.
 */
#include <gtest/gtest.h>

#include "support/pellora_app_fixture.h"
#include "windows/page_commands.h"
#include "windows/windows.h"

namespace pellora::testing {
namespace {

using WindowsTest = PelloraAppTest;

// Lower-case letters and hyphens pass, up to 32 characters: 32 times 'a' is kept, while 33 times
// 'a' becomes "profile". A digit, a capital, a space, a slash, a trailing newline or a non-ASCII
// byte also falls back to "profile", as does a missing value.
TEST(SettingsSection, OnlyShortLowerCaseWordsWithHyphensAreKept) {
  const struct {
    std::optional<std::string> given;
    std::string expected;
  } cases[] = {
      {"billing", "billing"},
      {"team-members", "team-members"},
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'a'), "profile"},
      {"", "profile"},
      {std::nullopt, "profile"},
      {"Billing", "profile"},
      {"team2", "profile"},
      {"a b", "profile"},
      {"../x", "profile"},
      {"billing\n", "profile"},
      {"caf\xc3\xa9", "profile"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_section_or_default(c.given), c.expected) << c.given.value_or("<none>");
  }
}

TEST_F(WindowsTest, SignInWindowOpensOnceDarkAndFixedSize) {
  // A light preference is set first, so the dark appearance expected below cannot have come from
  // it.
  state().theme_preference.set(ThemePreference::Light);
  open_signin_window(handle());
  // The loop has not run between the two calls, so a quick repeat must also end in a single
  // window; the label list at the end shows it.
  open_signin_window(handle());
  app().run_until_idle();
  ASSERT_TRUE(app().has_window("signin"));
  const auto signin = app().window("signin");
  EXPECT_TRUE(signin.visible);
  EXPECT_EQ(signin.url, service("/login"));
  EXPECT_EQ(signin.title, "Sign in to Pellora");
  EXPECT_EQ(signin.attributes.inner_size, (shell::Size{460, 640}));
  EXPECT_FALSE(signin.resizable);
  EXPECT_FALSE(signin.maximizable);
  EXPECT_EQ(signin.attributes.window_button_position, (shell::Point{20, 24}));
  EXPECT_EQ(signin.forced_appearance, shell::Appearance::Dark) << "whatever the preference";
  EXPECT_EQ(app().window_labels(), (std::vector<std::string>{"main", "signin"}));
}

TEST_F(WindowsTest, SignInFailureIsReportedAndNothingOpens) {
  app().fail_operation("create_window", "no display", 1);
  ::testing::internal::CaptureStderr();
  open_signin_window(handle());
  app().run_until_idle();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Only the fixed start of the message is compared, since the reason after it may vary.
  EXPECT_NE(err.find("could not open the sign-in window: "), std::string::npos) << err;
  EXPECT_FALSE(app().has_window("signin"));
}

TEST_F(WindowsTest, SettingsNeedsSignInAndReusesTheOpenWindow) {
  open_settings_window(handle(), "billing");
  app().run_until_idle();
  EXPECT_FALSE(app().has_window("settings")) << "signed out: nothing opens";

  // The same call that opened nothing above now succeeds, so the signed-in report is the only
  // difference.
  report("main", true);
  open_settings_window(handle(), "billing");
  app().run_until_idle();
  ASSERT_TRUE(app().has_window("settings"));
  EXPECT_EQ(app().window("settings").url, service("/settings/billing"));
  EXPECT_EQ(app().window("settings").attributes.min_inner_size, (shell::Size{640, 520}));

  // Clearing the records leaves only the scripts sent by the next two calls, which can then be
  // compared as a whole list.
  app().clear_records("settings");
  open_settings_window(handle(), "team");
  open_settings_window(handle(), std::nullopt);
  app().run_until_idle();
  const auto scripts = app().scripts("settings");
  EXPECT_EQ(scripts, (std::vector<std::string>{page_command_script("settings-section:team"),
                                               page_command_script("settings-section:profile")}));
  EXPECT_EQ(app().window("settings").url, service("/settings/billing")) << "not reloaded";

  // Signing out closes the settings window before report() returns, as no loop run comes between
  // the two lines.
  report("main", false);
  EXPECT_FALSE(app().has_window("settings"));
  open_settings_window(handle(), "team");
  app().run_until_idle();
  EXPECT_FALSE(app().has_window("settings"));
}

TEST_F(WindowsTest, SettingsFollowsAnExplicitPreference) {
  report("main", true);
  // System and preference are set to opposite values, so the Light result can only stem from the
  // preference.
  app().change_system_appearance(shell::Appearance::Dark);
  state().theme_preference.set(ThemePreference::Light);
  open_settings_window(handle(), "profile");
  app().run_until_idle();
  EXPECT_EQ(app().window("settings").forced_appearance, shell::Appearance::Light);
}

TEST_F(WindowsTest, SettingsUnderSystemPreferenceFollowsTheSystem) {
  report("main", true);
  open_settings_window(handle(), "profile");
  app().run_until_idle();
  // An empty value means that no appearance is forced, which leaves the window to follow the
  // system.
  EXPECT_EQ(app().window("settings").forced_appearance, std::nullopt);
}

TEST_F(WindowsTest, BringToFrontRestoresShowsAndFocuses) {
  auto main = handle().window_by_label("main");
  ASSERT_TRUE(main);
  (void)main->minimize();
  app().run_until_idle();
  bring_to_front(*main);
  app().run_until_idle();
  const auto snapshot = app().window("main");
  EXPECT_FALSE(snapshot.minimized);
  EXPECT_TRUE(snapshot.visible);
  EXPECT_TRUE(snapshot.focused);
}

}  // namespace
}  // namespace pellora::testing
