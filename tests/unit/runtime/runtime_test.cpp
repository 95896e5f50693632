/*
 * Tests the worker threads that run tasks, the separate threads for blocking work, and the way
 * both stop. Coroutines are started with spawn or driven to their end with block_on, and channels
 * or promises hold them at known points. Since thread timing varies, the tests wait for a
 * condition with a deadline instead of sleeping for a guessed time.
 */
#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/oneshot.h"

namespace {

using namespace std::chrono_literals;

// Waits up to a generous limit for `done`; the tests never depend on timing otherwise.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

shell::Task<int> wait_on(shell::Runtime& runtime, shell::Receiver<int> receiver,
                         std::atomic<int>& finished) {
  // The shared pointer keeps the closure copyable though the receiver was moved in, and lets a
  // lambda that is not mutable call receive().
  auto work = [r = std::make_shared<shell::Receiver<int>>(std::move(receiver))] {
    return r->receive();
  };
  auto got = co_await runtime.run_blocking(std::move(work));
  finished.fetch_add(1);
  // There are two layers of failure: the outer result tells whether the blocking work ran, the
  // inner one whether the channel delivered. The double star below unwraps both.
  if (!got.ok() || !got->ok()) {
    co_return -1;
  }
  co_return **got;
}

shell::Task<void> waiting_command(shell::Runtime& runtime, shell::Receiver<int> receiver,
                                  std::atomic<int>& finished, std::atomic<int>& sum) {
  // The task holds references to the runtime and both counters, so these must outlive it.
  const int value = co_await wait_on(runtime, std::move(receiver), finished);
  sum.fetch_add(value);
}

TEST(Runtime, AWaitingTaskFreesItsWorkerForOtherCommands) {
  shell::Runtime runtime(shell::RuntimeOptions{2, 64, std::chrono::milliseconds(10000)});
  std::atomic<int> finished{0};
  std::atomic<int> sum{0};
  std::vector<shell::Sender<int>> senders;
  // Twice as many waiting commands as workers.
  for (int i = 0; i < 4; ++i) {
    auto [sender, receiver] = shell::oneshot<int>();
    senders.push_back(sender);
    ASSERT_TRUE(runtime.spawn(waiting_command(runtime, std::move(receiver), finished, sum)).ok());
  }
  // Idle here means that no worker is running anything, not that the tasks are done.
  ASSERT_TRUE(eventually([&] { return runtime.idle(); }));  // all four wait on channels
  std::promise<std::thread::id> answered;
  ASSERT_TRUE(runtime.spawn([&answered] { answered.set_value(std::this_thread::get_id()); }).ok());
  auto answer = answered.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  // Still zero after the answer arrived, so the new task did not get its worker through one of the
  // waits ending.
  EXPECT_EQ(finished.load(), 0);
  for (int i = 0; i < 4; ++i) {
    senders[static_cast<std::size_t>(i)].send(i + 1);
  }
  // The count alone is not enough: each task raises it before adding to the sum, so the fourth
  // increment can be seen while the sum is incomplete. Waiting for idle as well closes that gap.
  ASSERT_TRUE(eventually([&] { return finished.load() == 4 && runtime.idle(); }));
  // The senders sent 1, 2, 3 and 4. A failed wait would have added -1 instead.
  EXPECT_EQ(sum.load(), 10);
  // All four receives were blocked at the same time, each needing a thread of its own.
  EXPECT_GE(runtime.blocking_thread_count(), 4u);
}

TEST(Runtime, BlockOnRunsAChainWithBlockingWorkAndReportsItsFailures) {
  shell::Runtime runtime;
  auto value = shell::block_on([](shell::Runtime& rt) -> shell::Task<std::string> {
    auto first = co_await rt.run_blocking([] { return std::string("lay"); });
    auto second = co_await rt.run_blocking([] { return std::string("out"); });
    co_return *first + *second;
  }(runtime));
  EXPECT_EQ(value, "layout");

  auto failed = shell::block_on([](shell::Runtime& rt) -> shell::Task<shell::Result<int>> {
    // The return type must be written out, because a body that only throws would be deduced as
    // void.
    co_return co_await rt.run_blocking([]() -> int { throw std::runtime_error("no screen"); });
  }(runtime));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "the blocking task failed: no screen");
}

TEST(Runtime, ExceptionsTravelToTheAwaitingTask) {
  shell::Runtime runtime;
  auto inner = []() -> shell::Task<int> {
    throw std::logic_error("inner");
    // Never reached, but the keyword makes this lambda a coroutine; without it the exception would
    // leave the call itself instead of travelling through the awaited task.
    co_return 0;
  };
  auto outer = [&]() -> shell::Task<std::string> {
    try {
      co_await inner();
    } catch (const std::logic_error& e) {
      co_return e.what();
    }
    co_return "nothing";
  };
  EXPECT_EQ(shell::block_on(outer()), "inner");
}

TEST(Runtime, ShutdownReleasesQueuedWorkUnrun) {
  auto held = std::make_shared<int>(5);
  // Observes the value without keeping it alive.
  std::weak_ptr<int> watch = held;
  std::atomic<bool> ran{false};
  shell::Runtime runtime(shell::RuntimeOptions{1, 8, std::chrono::milliseconds(10000)});
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> busy;
  ASSERT_TRUE(runtime
                  .spawn([released, &busy] {
                    busy.set_value();
                    released.wait();
                  })
                  .ok());
  // Makes sure the only worker is occupied before the next task is queued; otherwise that task
  // could run at once.
  busy.get_future().wait();
  // Queued behind the busy worker: a task holding a value.
  ASSERT_TRUE(runtime
                  .spawn_with([held = std::move(held), &ran]() -> shell::Task<void> {
                    ran.store(true);
                    (void)held;
                    co_return;
                  })
                  .ok());
  auto stopping = std::async(std::launch::async, [&runtime] { runtime.shutdown(); });
  // The worker is held until new work is refused. Letting it go earlier would give it a chance to
  // run the queued task.
  EXPECT_TRUE(eventually([&] { return !runtime.spawn([] {}).ok(); }));
  release.set_value();
  stopping.get();
  EXPECT_FALSE(ran.load());
  // Not running the task is only half of it: its closure, which held the last reference, must have
  // been destroyed too.
  EXPECT_TRUE(watch.expired());
}

TEST(Runtime, BlockingWorkSubmittedAfterShutdownFailsAtOnce) {
  shell::Runtime runtime;
  runtime.shutdown();
  // block_on still drives a task after shutdown; only the blocking work inside it is refused.
  auto failed = shell::block_on([](shell::Runtime& rt) -> shell::Task<shell::Result<int>> {
    co_return co_await rt.run_blocking([] { return 1; });
  }(runtime));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, shell::kRuntimeShuttingDown);
}

TEST(Runtime, IdleCountsRunningWorkButNotAParkedWait) {
  shell::Runtime runtime(shell::RuntimeOptions{2, 8, std::chrono::milliseconds(10000)});
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_TRUE(runtime.spawn([released] { released.wait(); }).ok());
  // This holds whether the task is still queued or has already been picked up, so no waiting is
  // needed first.
  EXPECT_FALSE(runtime.idle());  // a worker runs (a plain wait is not a channel wait)
  release.set_value();
  ASSERT_TRUE(eventually([&] { return runtime.idle(); }));
}

// The statement runs in a child process, where a worker thread is the one that ends it. The
// promise is never set; waiting on it gives the worker up to five seconds to get there.
TEST(Runtime, BlockOnOnAWorkerThreadEndsTheProcess) {
  EXPECT_DEATH(
      {
        shell::Runtime runtime(shell::RuntimeOptions{1, 2, std::chrono::milliseconds(1000)});
        std::promise<void> never;
        (void)runtime.spawn([] { shell::block_on([]() -> shell::Task<void> { co_return; }()); });
        never.get_future().wait_for(5s);
      },
      "block_on called on a runtime worker thread");
}

}  // namespace
