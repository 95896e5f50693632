#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "shell/result.h"
#include "shell/task.h"

namespace shell {

struct RuntimeOptions {
  // Worker threads for command tasks; 0 means the machine's hardware threads (at least 2).
  std::size_t worker_threads = 0;
  // The blocking pool grows on demand up to this many threads.
  std::size_t max_blocking_threads = 512;
  // A blocking-pool thread with nothing to do for this long leaves.
  std::chrono::milliseconds blocking_keep_alive{10000};
};

namespace detail {

// One piece of work for the blocking pool: `run` on a pool thread, or `cancel` when the pool
// shuts down before it ran. Either call resumes whoever waits for the work.
class BlockingJob {
 public:
  virtual ~BlockingJob() = default;
  virtual void run() = 0;
  virtual void cancel() = 0;

 protected:
  BlockingJob() = default;
};

class RuntimeCore;

}  // namespace detail

// The text of a blocking task that could not run to its end.
inline constexpr const char* kRuntimeShuttingDown = "the task runtime is shutting down";

// The asynchronous task runtime: a fixed pool of worker threads for command tasks and an
// elastic pool of threads for blocking work. Worker threads never block: a task that has to
// wait awaits `run_blocking`, which frees its worker while the wait runs on the blocking pool.
// Destroying the runtime (or `shutdown`) stops it: queued work is released unrun, running
// blocking work is waited for.
class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` on the worker threads and returns at once (run_command_async). Fails, and
  // releases the task unrun, once the runtime is shutting down.
  Result<void> spawn(Task<void> task);
  // Same for a plain function.
  Result<void> spawn(std::function<void()> task);
  // Same for a callable that makes a task, e.g. a lambda coroutine: the callable (with its
  // captures) is kept alive for as long as the task it made runs.
  template <class F>
  requires std::is_same_v<std::invoke_result_t<F&>, Task<void>> Result<void> spawn_with(
      F make_task) {
    return spawn([](F keep) -> Task<void> { co_await keep(); }(std::move(make_task)));
  }

  // Runs `work` on the blocking pool; awaiting the result gives its value,
  // or the runtime's failure: an exception thrown by `work` ("the blocking task failed: ..."),
  // or kRuntimeShuttingDown. Only awaitable inside a Task started by a runtime or block_on.
  template <class F>
  auto run_blocking(F work);

  // Whether the calling thread is one of this runtime's worker threads.
  [[nodiscard]] bool on_worker_thread() const;
  [[nodiscard]] std::size_t worker_count() const;
  // Threads the blocking pool holds right now (busy or idle).
  [[nodiscard]] std::size_t blocking_thread_count() const;

  // True when no task is queued or running, counting a blocking-pool thread that waits on a
  // one-shot channel as not running (it waits for something outside the runtime).
  [[nodiscard]] bool idle() const;
  // Called (on any thread) whenever work ends, so a test's loop can look at `idle` again.
  void set_activity_listener(std::function<void()> listener);

  // Stops the runtime now; later spawns fail. Idempotent.
  void shutdown();

  // For the awaitables: hands a job to the blocking pool; false when it no longer takes any.
  bool submit_blocking(std::unique_ptr<detail::BlockingJob> job);

 private:
  std::shared_ptr<detail::RuntimeCore> core_;
};

namespace detail {

template <class R>
using BlockingResult = std::conditional_t<std::is_void_v<R>, Result<void>, Result<R>>;

template <class F>
class BlockingAwaiter {
 public:
  using Value = std::invoke_result_t<F&>;
  using Outcome = BlockingResult<Value>;

  BlockingAwaiter(Runtime* runtime, F work) : runtime_(runtime), work_(std::move(work)) {}

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    PromiseBase& promise = handle.promise();
    if (promise.scheduler == nullptr) {
      fatal("run_blocking awaited outside a task started by a runtime or block_on");
    }
    auto job = std::make_unique<Job>(this, handle, promise.scheduler, promise.root);
    if (!runtime_->submit_blocking(std::move(job))) {
      outcome_.emplace(Error{kRuntimeShuttingDown});
      return false;  // continue at once with the failure
    }
    return true;
  }
  Outcome await_resume() { return std::move(*outcome_); }

 private:
  class Job final : public BlockingJob {
   public:
    Job(BlockingAwaiter* awaiter, std::coroutine_handle<> resume, Scheduler* scheduler,
        std::coroutine_handle<> root)
        : awaiter_(awaiter), resume_(resume), scheduler_(scheduler), root_(root) {}
    void run() override {
      awaiter_->outcome_.emplace(awaiter_->invoke());
      scheduler_->schedule(resume_, root_);  // the last touch of the awaiter
    }
    void cancel() override {
      awaiter_->outcome_.emplace(Error{kRuntimeShuttingDown});
      scheduler_->schedule(resume_, root_);
    }

   private:
    BlockingAwaiter* awaiter_;
    std::coroutine_handle<> resume_;
    Scheduler* scheduler_;
    std::coroutine_handle<> root_;
  };

  Outcome invoke() {
    try {
      if constexpr (std::is_void_v<Value>) {
        work_();
        return Outcome();
      } else {
        return Outcome(work_());
      }
    } catch (const std::exception& e) {
      return Outcome(Error{std::string("the blocking task failed: ") + e.what()});
    } catch (...) {
      return Outcome(Error{"the blocking task failed"});
    }
  }

  Runtime* runtime_;
  F work_;
  std::optional<Outcome> outcome_;
};

// Drives one chain on the calling thread for block_on.
class LocalScheduler final : public Scheduler {
 public:
  void schedule(std::coroutine_handle<> resume, std::coroutine_handle<> root) override;
  // Waits for the next handle to resume.
  std::coroutine_handle<> next();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::coroutine_handle<>> queue_;
};

// Fails when the calling thread is a runtime worker (block_on there would hold the worker).
void check_block_on_thread();

}  // namespace detail

template <class F>
auto Runtime::run_blocking(F work) {
  return detail::BlockingAwaiter<F>(this, std::move(work));
}

// Runs `task` to its end on the calling thread and returns its value (an exception from the
// task is rethrown here). For ordinary threads; calling it on a runtime worker thread ends the
// process, since it would hold that worker.
template <class T>
T block_on(Task<T> task) {
  detail::check_block_on_thread();
  detail::LocalScheduler scheduler;
  auto handle = task.release();
  auto& promise = handle.promise();
  promise.scheduler = &scheduler;
  promise.root = handle;
  handle.resume();
  while (!handle.done()) {
    scheduler.next().resume();
  }
  struct Destroy {
    std::coroutine_handle<typename Task<T>::promise_type> h;
    ~Destroy() { h.destroy(); }
  } destroy{handle};
  return promise.take();
}

}  // namespace shell
