#include <gtest/gtest.h>

#include "support/pellora_app_fixture.h"

namespace pellora::testing {
namespace {

using AuthCommandsTest = PelloraAppTest;

TEST_F(AuthCommandsTest, SignInFromTheSignInWindowLoadsThePathInMain) {
  const struct {
    nlohmann::json path;
    std::string expected;
  } cases[] = {
      {"/links", "/links"},     {nullptr, "/dashboard"},     {"//elsewhere", "/dashboard"},
      {"/login", "/dashboard"}, {"/signup?x", "/dashboard"},
  };
  for (const auto& c : cases) {
    report("main", false);
    ASSERT_TRUE(app().has_window("signin"));
    report("signin", true, c.path);
    EXPECT_FALSE(app().has_window("signin")) << "destroyed, not hidden";
    EXPECT_TRUE(visible("main"));
    EXPECT_EQ(app().window("main").url, service(c.expected)) << c.path.dump();
  }
}

TEST_F(AuthCommandsTest, SignedOutFromMainClosesSettingsHidesMainOpensSignIn) {
  report("main", true);
  ASSERT_TRUE(call("main", "/dashboard", "mac_open_settings", {{"section", "team"}}).ok);
  app().run_until_idle();
  ASSERT_TRUE(app().has_window("settings"));
  report("main", false);
  EXPECT_FALSE(app().has_window("settings"));
  EXPECT_FALSE(visible("main"));
  EXPECT_TRUE(visible("signin"));
  EXPECT_TRUE(state().auth.get().reported);
  EXPECT_FALSE(state().auth.get().signed_in);
}

TEST_F(AuthCommandsTest, IgnoredReportsChangeNothing) {
  report("main", false);
  app().request_close("signin");
  report("signin", false);  // the sign-in page reporting signed out
  EXPECT_FALSE(visible("signin")) << "ignored: not even brought forward";
  report("main", true);
  ASSERT_TRUE(call("main", "/dashboard", "mac_open_settings").ok);
  app().run_until_idle();
  ASSERT_TRUE(app().has_window("settings"));
  state().auth.set(AuthState{.reported = true, .signed_in = false});
  report("settings", true);  // the settings page never signs the user in
  EXPECT_FALSE(state().auth.get().signed_in);
  EXPECT_TRUE(app().has_window("settings"));
}

TEST_F(AuthCommandsTest, SecondSignedOutReportBringsSignInForward) {
  report("main", false);
  app().request_close("signin");
  ASSERT_FALSE(visible("signin"));
  report("main", false);
  EXPECT_TRUE(visible("signin"));
  EXPECT_FALSE(visible("main"));
}

TEST_F(AuthCommandsTest, SignedInFromMainDestroysSignIn) {
  report("main", false);
  report("main", true);
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(app().has_window("signin"));
}

TEST_F(AuthCommandsTest, OpenSettingsIsRefusedFromSignInAndWhileSignedOut) {
  report("main", false);
  EXPECT_TRUE(call("signin", "/login", "mac_open_settings").ok);
  EXPECT_TRUE(call("main", "/dashboard", "mac_open_settings").ok);
  app().run_until_idle();
  EXPECT_FALSE(app().has_window("settings"));
}

TEST_F(AuthCommandsTest, OpenInMainOnlyFromSettingsWhileSignedInForSafePaths) {
  report("main", true);
  ASSERT_TRUE(call("main", "/dashboard", "mac_open_settings").ok);
  app().run_until_idle();
  (void)handle().window_by_label("main")->hide();
  app().run_until_idle();
  const std::string before = app().window("main").url;

  EXPECT_TRUE(call("main", "/dashboard", "mac_open_in_main", {{"path", "/analytics"}}).ok);
  EXPECT_TRUE(call("settings", "/settings/profile", "mac_open_in_main", {{"path", "/login"}}).ok);
  app().run_until_idle();
  EXPECT_EQ(app().window("main").url, before);
  EXPECT_FALSE(visible("main"));

  const auto reply =
      call("settings", "/settings/profile", "mac_open_in_main", {{"path", "/analytics"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  app().run_until_idle();
  EXPECT_EQ(app().window("main").url, service("/analytics"));
  EXPECT_TRUE(visible("main"));
  EXPECT_TRUE(app().has_window("settings"));

  report("main", false);
  report("signin", true);
  ASSERT_TRUE(call("main", "/dashboard", "mac_open_settings").ok);
  app().run_until_idle();
  report("main", false);  // settings destroyed; signed out
  EXPECT_FALSE(app().has_window("settings"));
}

}  // namespace
}  // namespace pellora::testing
