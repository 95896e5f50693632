#include "gtk/reply_handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace shell::gtk {
namespace {

using std::chrono::microseconds;

// One call: a worker offers the reply after `delay` while the main thread waits `limit` for
// it; the reply that was not taken goes "through the queue" (is run here after the wait).
// Returns how many times the reply ran and whether the waiting thread gave it.
struct Outcome {
  int runs = 0;
  bool handed = false;
  bool offered = false;
};

Outcome race(microseconds delay, microseconds limit, bool queue_empty) {
  ReplyHandover handover;
  handover.expect();
  std::atomic<int> runs{0};
  std::function<void()> queued;
  bool offered = false;
  std::thread worker([&] {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
    }
    std::function<void()> task = [&runs] { runs.fetch_add(1); };
    offered = handover.offer(task, queue_empty);
    if (!offered) {
      queued = std::move(task);
    }
  });
  const bool handed = handover.wait_and_give(limit);
  worker.join();
  if (queued) {
    queued();
  }
  return Outcome{runs.load(), handed, offered};
}

TEST(ReplyHandover, AReplyRunsExactlyOnceWhoeverComesFirst) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay(0, 120);
  int handed = 0;
  int queued = 0;
  for (int i = 0; i < 4000; ++i) {
    const auto outcome = race(microseconds(delay(random)), microseconds(50), true);
    ASSERT_EQ(outcome.runs, 1) << "call " << i;
    ASSERT_EQ(outcome.handed, outcome.offered) << "call " << i;
    (outcome.handed ? handed : queued)++;
  }
  // Both sides of the race were taken.
  EXPECT_GT(handed, 0);
  EXPECT_GT(queued, 0);
}

TEST(ReplyHandover, AReplyNeverOvertakesQueuedTasks) {
  for (int i = 0; i < 500; ++i) {
    const auto outcome = race(microseconds(i % 40), microseconds(200), false);
    ASSERT_EQ(outcome.runs, 1);
    ASSERT_FALSE(outcome.handed);
  }
}

TEST(ReplyHandover, AReplyGivenBeforeTheWaitIsGivenByIt) {
  ReplyHandover handover;
  handover.expect();
  int runs = 0;
  std::function<void()> task = [&runs] { ++runs; };
  ASSERT_TRUE(handover.offer(task, true));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(handover.wait_and_give(microseconds(0)));
  EXPECT_EQ(runs, 1);
}

TEST(ReplyHandover, AReplyAfterTheWaitEndedGoesThroughTheQueue) {
  ReplyHandover handover;
  handover.expect();
  EXPECT_FALSE(handover.wait_and_give(microseconds(0)));
  int runs = 0;
  std::function<void()> task = [&runs] { ++runs; };
  EXPECT_FALSE(handover.offer(task, true));
  ASSERT_TRUE(task);  // still the caller's, to post
  task();
  EXPECT_EQ(runs, 1);
}

// Asks about `command` for `calls` calls, none of which is waited for, while a command that
// was never late is waited for on every call.
void expect_calls_without_waiting(ReplyWaitPolicy& policy, const std::string& command,
                                  unsigned calls) {
  for (unsigned i = 0; i < calls; ++i) {
    EXPECT_FALSE(policy.worth_waiting(command)) << command << " call " << i << " of " << calls;
    EXPECT_TRUE(policy.worth_waiting("fast")) << i;
  }
}

TEST(ReplyWaitPolicy, ACommandLateAgainAndAgainIsWaitedForEverMoreSeldomUpToALimit) {
  ReplyWaitPolicy policy;
  auto unanswered = policy.unanswered();
  *unanswered = 1;
  static_assert(ReplyWaitPolicy::kCallsWithoutWaiting == 16);
  // Each time the call waited for after a pause is late too, the pause doubles.
  for (const unsigned pause : {1U, 2U, 4U, 8U, 16U, 16U, 16U}) {
    EXPECT_TRUE(policy.worth_waiting("slow")) << pause;
    policy.came_too_late("slow");
    expect_calls_without_waiting(policy, "slow", pause);
  }
  EXPECT_TRUE(policy.worth_waiting("slow"));
  // Another unanswered call of the page: nothing is waited for.
  *unanswered = 2;
  EXPECT_FALSE(policy.worth_waiting("fast"));
  EXPECT_FALSE(policy.worth_waiting("other"));
}

TEST(ReplyWaitPolicy, AReplyInTimeClearsThePauseLateRepliesBuiltUp) {
  ReplyWaitPolicy policy;
  *policy.unanswered() = 1;
  for (const unsigned pause : {1U, 2U, 4U}) {
    EXPECT_TRUE(policy.worth_waiting("sometimes"));
    policy.came_too_late("sometimes");
    expect_calls_without_waiting(policy, "sometimes", pause);
  }
  EXPECT_TRUE(policy.worth_waiting("sometimes"));  // this reply comes in time
  EXPECT_TRUE(policy.worth_waiting("sometimes"));
  EXPECT_TRUE(policy.worth_waiting("sometimes"));
  policy.came_too_late("sometimes");
  expect_calls_without_waiting(policy, "sometimes", 1);
  EXPECT_TRUE(policy.worth_waiting("sometimes"));
}

}  // namespace
}  // namespace shell::gtk
