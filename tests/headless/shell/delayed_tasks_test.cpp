// Main-thread tasks after a delay, on the in-memory shell's virtual clock: nothing waits on a
// real clock, the test moves it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell_fixture.h"

namespace shell_test {
namespace {

using std::chrono::milliseconds;

// Gives a test its own app with no windows or grants, plus a log of what ran. Tasks queued through
// after() write "name@time" entries, so one vector comparison checks both the order and the
// virtual time of the runs.
class DelayedTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = launch(shell::AppBuilder{}, {});
    ASSERT_TRUE(app_);
  }

  // Queues a task that reads the clock when it runs, not when it is queued: a delay of 100 from
  // time zero leaves "a@100".
  shell::DelayedTask after(milliseconds delay, std::string name) {
    auto queued = app_->handle().run_on_main_after(delay, [this, name] {
      ran_.push_back(name + "@" + std::to_string(app_->clock().count()));
      // Sticky: one run off the main thread leaves this false for the rest of the test.
      on_main_ = on_main_ && app_->handle().is_main_thread();
    });
    EXPECT_TRUE(queued.ok()) << queued.error().text;
    // After a failed post the caller gets an empty handle, which is not pending, so the result is
    // not dereferenced.
    return queued.ok() ? *queued : shell::DelayedTask{};
  }

  std::unique_ptr<shell::headless::HeadlessApp> app_;
  std::vector<std::string> ran_;
  bool on_main_ = true;
};

TEST_F(DelayedTasks, RunWhenTheClockReachesThemInTimeThenQueuedOrder) {
  after(milliseconds(300), "c");
  after(milliseconds(100), "a");
  after(milliseconds(300), "d");  // the same time as c: after it
  after(milliseconds(200), "b");
  app_->run_until_idle();
  EXPECT_TRUE(ran_.empty()) << "idle is not time passing";
  EXPECT_EQ(app_->waiting_tasks(), 4u);

  ASSERT_TRUE(app_->advance_clock(milliseconds(99)));
  EXPECT_TRUE(ran_.empty());
  // 99 + 151 = 250, which passes the due times 100 and 200 but not 300. Tasks see the clock at
  // their own due time, so the entries read 100 and 200 rather than 250.
  ASSERT_TRUE(app_->advance_clock(milliseconds(151)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"a@100", "b@200"}));
  EXPECT_EQ(app_->clock(), milliseconds(250)) << "the clock ends where it was moved to";
  // Lands exactly on 300: a task is due when the clock equals its time, not just when it has
  // passed it.
  ASSERT_TRUE(app_->advance_clock(milliseconds(50)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"a@100", "b@200", "c@300", "d@300"}));
  EXPECT_EQ(app_->waiting_tasks(), 0u);
  EXPECT_TRUE(on_main_);
}

TEST_F(DelayedTasks, NoDelayStillWaitsForTheLoop) {
  after(milliseconds(0), "now");
  after(milliseconds(-5), "past");  // a delay below zero counts as none
  EXPECT_TRUE(ran_.empty()) << "never run before the call returns, even on the main thread";
  app_->run_until_idle();
  EXPECT_EQ(ran_, (std::vector<std::string>{"now@0", "past@0"}));
}

TEST_F(DelayedTasks, ATaskQueuedByATaskRunsWithinTheSameStepWhenItIsDue) {
  auto handle = app_->handle();
  ASSERT_TRUE(handle
                  .run_on_main_after(milliseconds(100),
                                     [this] {
                                       ran_.push_back("first");
                                       // The delay counts from the clock inside the running task:
                                       // 100 + 50 = 150, still within the step to 200. The next
                                       // one falls at 100 + 500 = 600, which the later step of 400
                                       // just reaches.
                                       after(milliseconds(50), "second");
                                       after(milliseconds(500), "too late");
                                     })
                  .ok());
  after(milliseconds(120), "between");
  ASSERT_TRUE(app_->advance_clock(milliseconds(200)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"first", "between@120", "second@150"}));
  ASSERT_TRUE(app_->advance_clock(milliseconds(400)));
  EXPECT_EQ(ran_.back(), "too late@600");
}

TEST_F(DelayedTasks, CancellingKeepsATaskFromRunningAndReleasesIt) {
  auto kept = std::make_shared<int>(1);
  std::weak_ptr<int> watch = kept;
  auto queued = app_->handle().run_on_main_after(milliseconds(10),
                                                 [this, kept] { ran_.push_back("cancelled"); });
  ASSERT_TRUE(queued.ok());
  // From here the queued closure holds the remaining reference, so `watch` expires exactly when
  // that closure is destroyed.
  kept.reset();
  // Due at the same moment as the cancelled task, to show that cancelling one leaves its neighbour
  // in place.
  auto other = after(milliseconds(10), "kept");
  EXPECT_TRUE(queued->pending());
  queued->cancel();
  EXPECT_FALSE(queued->pending());
  EXPECT_TRUE(watch.expired()) << "a cancelled task is released at once";
  queued->cancel();  // again: nothing
  ASSERT_TRUE(app_->advance_clock(milliseconds(10)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"kept@10"}));
  EXPECT_FALSE(other.pending()) << "a task that ran is no longer pending";
  other.cancel();  // after it ran: nothing
  EXPECT_FALSE(shell::DelayedTask{}.pending());
}

TEST_F(DelayedTasks, TasksQueuedFromOtherThreadsWaitOnTheSameClock) {
  std::thread other([this] { after(milliseconds(30), "other"); });
  // Joining first fixes the queue order. The later post has the earlier due time and still runs
  // first, so due time wins over queue order.
  other.join();
  after(milliseconds(20), "main");
  ASSERT_TRUE(app_->advance_clock(milliseconds(30)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"main@20", "other@30"}));
  EXPECT_TRUE(on_main_);
}

TEST_F(DelayedTasks, TheEndOfTheLoopReleasesWaitingTasksUnrun) {
  auto kept = std::make_shared<int>(1);
  std::weak_ptr<int> watch = kept;
  auto queued =
      app_->handle().run_on_main_after(milliseconds(10), [this, kept] { ran_.push_back("x"); });
  ASSERT_TRUE(queued.ok());
  kept.reset();
  app_->request_quit();
  ASSERT_TRUE(app_->exited());
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(queued->pending());
  // Once the loop has ended a post is refused with an error instead of being queued for a run that
  // cannot come.
  auto late = app_->handle().run_on_main_after(milliseconds(1), [] {});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text, "the main loop has ended");
  app_->advance_clock(milliseconds(100));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(DelayedTasks, AnEmptyTaskOrAFailingBackendIsAnError) {
  auto empty = app_->handle().run_on_main_after(milliseconds(1), {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text, "the task is empty");
  // The injected text must come back unchanged as the error of the post.
  app_->fail_operation("post_after", "no timers", 1);
  auto failed = app_->handle().run_on_main_after(milliseconds(1), [] {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "no timers");
}

}  // namespace
}  // namespace shell_test
