#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/one_worker_app.h"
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

// The stored state changes where the windows change, on the main thread and in the same
// task: two reports that race on different workers then leave the state of the report whose
// windows changed last, never a signed-out state beside the windows of a signed-in one.
TEST_F(AuthCommandsTest, TheStateChangesWithTheWindowsOnTheMainThread) {
  report("main", true);
  ASSERT_TRUE(visible("main"));
  const std::size_t queued_before = app().queued_main_thread_tasks();
  const auto pending =
      app().post_call("main", service("/dashboard"), "mac_auth_state", {{"signedIn", false}});
  // The loop does not run: the worker reads the report and leaves the windows to the main
  // thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app().queued_main_thread_tasks() == queued_before &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(app().queued_main_thread_tasks(), queued_before) << "the worker posted nothing";
  EXPECT_TRUE(state().auth.get().signed_in) << "stored before the windows changed";
  EXPECT_TRUE(visible("main"));

  app().run_until_idle();
  ASSERT_TRUE(pending.reply().has_value());
  EXPECT_TRUE(pending.reply()->ok);
  EXPECT_FALSE(state().auth.get().signed_in);
  EXPECT_FALSE(visible("main"));
  EXPECT_TRUE(visible("signin"));
}

// With one worker: while the windows of a signed-out report wait for the main thread (the
// sign-in window is made there), that worker still answers the next command, and the report is
// answered once the windows have changed.
TEST(AuthStateOnOneWorker, TheWorkerAnswersAnotherCallWhileTheWindowsWaitForTheMainThread) {
  auto launched = launch_with_one_worker();
  ASSERT_TRUE(launched);
  shell::headless::HeadlessApp& app = *launched;
  const std::string page = service_origin() + "/dashboard";

  const auto report = app.post_call("main", page, "mac_auth_state", {{"signedIn", false}});
  const auto other =
      app.post_call("main", page, "mac_open_external", {{"url", "ftp://example.invalid/"}});
  const bool settled = settled_without_the_loop(other);
  if (!settled) {
    app.run_until_idle();  // frees a waiting worker before the application goes
  }
  ASSERT_TRUE(settled) << "the only worker waited for the main thread";
  EXPECT_FALSE(report.settled()) << "answered before the windows changed";
  EXPECT_FALSE(app.has_window("signin"));

  app.run_until_idle();
  ASSERT_TRUE(other.reply().has_value()) << "settled, but the main loop never gave the answer";
  EXPECT_FALSE(other.reply()->ok);
  EXPECT_EQ(other.reply()->error.find("not allowed by ACL"), std::string::npos)
      << "refused by the command on the worker: " << other.reply()->error;
  ASSERT_TRUE(report.reply().has_value());
  EXPECT_TRUE(report.reply()->ok);
  EXPECT_TRUE(report.reply()->value.is_null());
  EXPECT_TRUE(app.has_window("signin"));
  EXPECT_FALSE(app.window("main").visible);
}

}  // namespace
}  // namespace pellora::testing
