/*
 * Checks the windows the program starts with and what brings main forward: a sign-in report, a
 * reopen, or the fallback for a page that never reports. The StartupTest cases call the fallback
 * directly on the fixture's app. StartupTimerTest launches its own app with a clock moved by hand,
 * so the same fallback is reached through its timer. In both, the stored sign-in report decides
 * the outcome. The timer tests depend on SetUp having waited until both timers are set, since
 * moving the clock earlier would miss them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "program/startup.h"
#include "support/pellora_app_fixture.h"
#include "updates/update_service.h"
#include "windows/windows.h"

namespace pellora::testing {
namespace {

using StartupTest = PelloraAppTest;

TEST_F(StartupTest, SetupCreatesHiddenCentredMainOnTheStartPage) {
  ASSERT_TRUE(app().has_window("main"));
  const auto main = app().window("main");
  // Main starts hidden and is shown later by a report, a reopen or the fallback.
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(main.title, "Pellora");
  EXPECT_EQ(main.attributes.url.kind, shell::WindowUrl::Kind::AppPage);
  EXPECT_EQ(main.attributes.url.value, "index.html");
  EXPECT_EQ(main.attributes.inner_size, (shell::Size{1280, 820}));
  EXPECT_EQ(main.attributes.min_inner_size, (shell::Size{960, 640}));
  EXPECT_TRUE(main.attributes.centered);
  EXPECT_EQ(main.attributes.user_agent, std::string(kUserAgent));
  EXPECT_TRUE(main.attributes.transparent);
  EXPECT_EQ(main.attributes.window_button_position, (shell::Point{20, 21}));
  EXPECT_TRUE(app().menu_bar().has_value());
  EXPECT_EQ(app().window_labels(), std::vector<std::string>{"main"});
  // The version is joined to the literal by the preprocessor, so this expectation follows the
  // project's version by itself.
  EXPECT_EQ(std::string(kUserAgent),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) PelloraMac/" PELLORA_PROJECT_VERSION);
}

TEST_F(StartupTest, FallbackBringsMainForwardOnlyWithoutAReport) {
  // The fixture has sent no report yet, so this first call does show main.
  bring_main_forward_unless_reported(handle());
  app().run_until_idle();
  EXPECT_TRUE(visible("main"));

  report("main", false);
  EXPECT_FALSE(visible("main"));
  bring_main_forward_unless_reported(handle());
  app().run_until_idle();
  EXPECT_FALSE(visible("main")) << "a report came first: the fallback does nothing";
  EXPECT_TRUE(visible("signin"));
}

TEST_F(StartupTest, LateSignedOutReportHidesMainAgain) {
  bring_main_forward_unless_reported(handle());
  app().run_until_idle();
  ASSERT_TRUE(visible("main"));
  // Showing main through the fallback does not count as a report, so the page's first real one
  // still takes full effect.
  report("main", false);
  EXPECT_FALSE(visible("main"));
  EXPECT_TRUE(visible("signin"));
}

TEST_F(StartupTest, ReopenFollowsTheLastReport) {
  // Three states in turn: no report shows main, signed out shows the sign-in window even after it
  // was closed, and signed in shows main again.
  app().reopen();
  EXPECT_TRUE(visible("main")) << "before any report";

  report("main", false);
  app().request_close("signin");  // hidden, still open
  ASSERT_FALSE(visible("signin"));
  app().reopen();
  EXPECT_TRUE(visible("signin"));
  EXPECT_FALSE(visible("main"));

  report("signin", true);
  app().reopen();
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(app().has_window("signin"));
}

TEST_F(StartupTest, ReopenWhileVisibleActsTheSame) {
  report("main", true);
  ASSERT_TRUE(visible("main"));
  app().clear_records("main");
  app().reopen();
  EXPECT_TRUE(visible("main"));
  EXPECT_TRUE(app().window("main").focused);
}

TEST_F(StartupTest, QuitAlwaysEnds) {
  app().request_quit();
  EXPECT_TRUE(app().exited());
}

// The start-up as setup_app makes it, with the automatic update checks on a platform without a
// service: the check due at 5 seconds fails at once on its thread and sets its next timer.
class StartupTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto builder = make_app_builder();
    builder.setup([](shell::AppHandle app) {
      UpdatePlatform platform;
      // Failing to open the service ends the check at once, so the test needs no network and no
      // real update.
      platform.open_service = []() -> shell::Result<std::shared_ptr<const UpdateService>> {
        return shell::Error{"no update service in this test"};
      };
      platform.executable_path = [] { return std::optional<std::filesystem::path>{}; };
      return setup_app_with(std::move(app), std::move(platform));
    });
    // Passes the program's own run-event handler, so the launched app reacts to events as the real
    // one does.
    auto launched = shell::headless::HeadlessApp::launch(
        std::move(builder), make_app_context(builtin_page_table()), {}, handle_run_event);
    ASSERT_TRUE(launched.ok()) << launched.error().text;
    app_ = std::move(*launched);
    // The fallback's timer, and the first check's once the update thread has looked for
    // leftovers.
    ASSERT_TRUE(app_->run_until([&] { return app_->waiting_tasks() == 2; }));
  }

  // Moves the clock on, then waits until `timers` timers wait (a check's thread sets one).
  void advance(std::chrono::milliseconds by, std::size_t timers) {
    // The clock must move before the count is taken. A timer that comes due leaves the count, and
    // the check's thread adds its next one a little later, hence the wait.
    ASSERT_TRUE(app_->advance_clock(by));
    ASSERT_TRUE(app_->run_until([&] { return app_->waiting_tasks() == timers; }));
  }
  bool main_visible() { return app_->window("main").visible; }

  std::unique_ptr<shell::headless::HeadlessApp> app_;
};

TEST_F(StartupTimerTest, MainComesForwardSixSecondsAfterStartWithoutAReport) {
  ASSERT_FALSE(main_visible());
  ::testing::internal::CaptureStderr();
  // At 5999 ms the check due at 5000 has run and set a new timer, and the fallback due at 6000
  // still waits: two in all.
  advance(std::chrono::milliseconds(5999), 2);  // the check came and set its next look
  // The message on stderr shows that the check really ran, so the count of two is not just the two
  // timers from the start.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("check failed"), std::string::npos);
  EXPECT_FALSE(main_visible());
  // The last millisecond fires the fallback, which sets no new timer, so the check's is the one
  // left.
  advance(std::chrono::milliseconds(1), 1);
  EXPECT_TRUE(main_visible()) << "no report within 6 seconds: main comes forward";
}

TEST_F(StartupTimerTest, TheFallbackDoesNothingAfterAReport) {
  const auto reply =
      app_->call("main", service_origin() + "/dashboard", "mac_auth_state", {{"signedIn", true}});
  ASSERT_TRUE(reply.ok) << reply.error;
  ASSERT_TRUE(app_->run_until_idle());
  ASSERT_TRUE(main_visible());
  ASSERT_TRUE(app_->run_until_idle());
  // Forgets the operations with which the report showed main, so whatever is recorded from here on
  // comes from the timers.
  app_->clear_records("main");
  ::testing::internal::CaptureStderr();
  // Six seconds pass both due times at once; the one timer left is the check's next.
  advance(std::chrono::seconds(6), 1);
  (void)::testing::internal::GetCapturedStderr();
  // Main is visible already, so showing it again would not change that flag; the empty list of
  // operations is what proves the fallback left it alone.
  EXPECT_TRUE(app_->operations("main").empty()) << "a report came first: the timer does nothing";
}

}  // namespace
}  // namespace pellora::testing
