// The automatic update checks on the main loop's timers, driven by the in-memory shell's
// virtual clock: no test waits on a real one. Each check runs on a thread of its own and ends
// by setting the next timer, so a test step that reaches a check then waits for that timer.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "update_checks_fixture.h"

namespace pellora::testing {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

class AutomaticChecksTest : public UpdateChecksTest {
 protected:
  void SetUp() override {
    UpdateChecksTest::SetUp();
    // An application of its own without the start-up's schedule, so only this test's runs.
    auto builder = make_app_builder();
    builder.setup([](shell::AppHandle) -> shell::Result<void> { return {}; });
    auto launched = shell::headless::HeadlessApp::launch(std::move(builder),
                                                         make_app_context(builtin_page_table()));
    ASSERT_TRUE(launched.ok()) << launched.error().text;
    quiet_ = std::move(*launched);
  }
  void TearDown() override {
    quiet_.reset();
    UpdateChecksTest::TearDown();
  }

  void start() {
    start_automatic_update_checks(quiet_->handle(), platform_,
                                  [this] { return wall_start_ + wall_shift_ + quiet_->clock(); });
    settle();
  }
  // Until the schedule's one timer is set again (after the leftovers went, or a check ended);
  // what the update thread did before it is then safe to read.
  void settle() {
    ASSERT_TRUE(quiet_->run_until([this] { return quiet_->waiting_tasks() == 1; }));
  }
  std::size_t checks() const { return service_->check_timeouts.size(); }
  void advance(milliseconds by) {
    ASSERT_TRUE(quiet_->advance_clock(by));
    settle();
  }

  std::unique_ptr<shell::headless::HeadlessApp> quiet_;
  const std::chrono::system_clock::time_point wall_start_ =
      std::chrono::system_clock::time_point{} + hours(24 * 365 * 50);
  milliseconds wall_shift_{0};
};

TEST_F(AutomaticChecksTest, LeftoversGoFirstThenACheckAfterFiveSecondsThenEverySixHours) {
  start();
  EXPECT_EQ(leftover_sweeps_.size(), 1u) << "the leftovers of earlier installations go at once";
  EXPECT_EQ(checks(), 0u);
  advance(milliseconds(4999));
  EXPECT_EQ(checks(), 0u);
  advance(milliseconds(1));
  EXPECT_EQ(checks(), 1u) << "the first check comes 5 seconds after start";
  EXPECT_EQ(quiet_->waiting_tasks(), 1u) << "one timer: the next look at the clock";

  // Looked at every 600 seconds; due once 21,600 seconds have passed since the check began.
  advance(seconds(21600) - milliseconds(1));
  EXPECT_EQ(checks(), 1u);
  advance(milliseconds(1));
  EXPECT_EQ(checks(), 2u);
  advance(seconds(21600));
  EXPECT_EQ(checks(), 3u);
  EXPECT_EQ(quiet_->waiting_tasks(), 1u);
  EXPECT_TRUE(quiet_->dialogs().empty()) << "an automatic check that finds nothing says nothing";
}

TEST_F(AutomaticChecksTest, AClockSetBackChecksAtTheNextLook) {
  start();
  advance(seconds(5));
  ASSERT_EQ(checks(), 1u);
  wall_shift_ = -hours(1);
  advance(seconds(599));
  EXPECT_EQ(checks(), 1u);
  advance(seconds(1));
  EXPECT_EQ(checks(), 2u) << "the wall clock went back: a check at the next look";
}

TEST_F(AutomaticChecksTest, TheEndOfTheApplicationEndsTheSchedule) {
  start();
  advance(seconds(5));
  ASSERT_EQ(checks(), 1u);
  quiet_->request_quit();
  EXPECT_EQ(quiet_->waiting_tasks(), 0u) << "the waiting timer goes with the loop";
  (void)quiet_->advance_clock(hours(7));
  EXPECT_EQ(checks(), 1u);
}

}  // namespace
}  // namespace pellora::testing
