// How long the in-memory loop waits: the limit is time in which nothing runs, so a worker that
// stays busy past it (a large argument on a loaded machine) is waited for, while a wait on
// something that never comes still ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "shell_fixture.h"

namespace shell_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kLimit{150};

std::unique_ptr<shell::headless::HeadlessApp> launch_with_limit() {
  shell::headless::HeadlessOptions options;
  options.idle_limit = kLimit;
  return launch(shell::AppBuilder{}, {}, std::move(options));
}

// Keeps a worker busy (not parked, not waiting on a channel) for `span`, then posts `done`.
void busy_worker(shell::headless::HeadlessApp& app, milliseconds span,
                 std::shared_ptr<std::atomic<bool>> done) {
  auto handle = app.handle();
  auto spawned = handle.runtime().spawn([handle, span, done] {
    const auto until = steady_clock::now() + span;
    while (steady_clock::now() < until) {
    }
    (void)handle.post_to_main_thread([done] { done->store(true); });
  });
  ASSERT_TRUE(spawned.ok()) << spawned.error().text;
}

TEST(IdleLimit, ABusyWorkerIsWaitedForPastTheLimit) {
  auto app = launch_with_limit();
  ASSERT_TRUE(app);
  auto done = std::make_shared<std::atomic<bool>>(false);
  busy_worker(*app, kLimit * 4, done);
  EXPECT_TRUE(app->run_until_idle());
  EXPECT_TRUE(done->load());

  done->store(false);
  busy_worker(*app, kLimit * 4, done);
  EXPECT_TRUE(app->run_until([&] { return done->load(); }));
}

TEST(IdleLimit, AWaitOnNothingThatRunsEnds) {
  auto app = launch_with_limit();
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->run_until([] { return false; }));
}

}  // namespace
}  // namespace shell_test
