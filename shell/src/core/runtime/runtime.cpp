#include "shell/runtime.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/log.h"
#include "shell/oneshot.h"

namespace shell {

namespace detail {

class RuntimeCore;

// Counts the blocking jobs that are parked, so that idle() can leave them out. The owner is the
// core that contains the counter.
class ParkCounter {
 public:
  std::atomic<std::size_t> parked{0};
  RuntimeCore* owner = nullptr;
};

namespace {
thread_local ParkCounter* tls_park_counter = nullptr;
thread_local const void* tls_worker_of = nullptr;

// Tells the processor the thread is waiting in a loop, which frees the core's resources for
// a while without giving up the thread's time.
inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

}  // namespace

// Null except on threads of a blocking pool, as only blocking_loop sets it.
ParkCounter* current_park_counter() {
  return tls_park_counter;
}

void report_detached_failure(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    log_line(std::string("a task ended by an exception: ") + e.what());
  } catch (...) {
    log_line("a task ended by an exception");
  }
}

// Refuses on a worker of any runtime, since waiting there would take the thread away from its
// queue. Pool threads pass.
void check_block_on_thread() {
  if (tls_worker_of != nullptr) {
    fatal("block_on called on a runtime worker thread");
  }
}

void LocalScheduler::schedule(std::coroutine_handle<> resume, std::coroutine_handle<>) {
  std::lock_guard lock(mutex_);
  // Notifying with the mutex still held means that next() cannot return, and its caller cannot go
  // on to drop the scheduler, before the notification is done.
  queue_.push_back(resume);
  ready_.notify_one();
}

// Blocks until a handle is queued and returns handles in the order they were scheduled.
std::coroutine_handle<> LocalScheduler::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !queue_.empty(); });
  auto handle = queue_.front();
  queue_.pop_front();
  return handle;
}

// One unit of worker work: a coroutine to resume (with the root to destroy when it cannot
// run), or a plain function.
struct WorkerJob {
  std::coroutine_handle<> resume;
  std::coroutine_handle<> root;
  std::function<void()> function;
};

// The runtime's state. Its threads each hold a reference, so a thread that ends up stopping
// the runtime itself (its task released the last handle) never runs on freed state.
class RuntimeCore final : public Scheduler, public std::enable_shared_from_this<RuntimeCore> {
 public:
  explicit RuntimeCore(RuntimeOptions options) : options_(options) {
    // With a limit of zero a submitted job would wait for a thread that is never started.
    if (options_.max_blocking_threads == 0) {
      options_.max_blocking_threads = 1;
    }
    parking_.owner = this;
  }

  // Separate from the constructor because shared_from_this() works only once a shared pointer owns
  // the core.
  void start() {
    std::size_t count = options_.worker_threads;
    if (count == 0) {
      // The hardware count may be 0 when it is unknown, so the automatic choice is at least 2: 0
      // or 1 gives 2, and 8 gives 8. An explicit count of 1 is kept.
      count = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    }
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      workers_.emplace_back([self = shared_from_this()] { self->worker_loop(); });
    }
  }

  ~RuntimeCore() override { shutdown(); }

  // --- workers ------------------------------------------------------------------------------
  void schedule(std::coroutine_handle<> resume, std::coroutine_handle<> root) override {
    // After shutdown has begun no worker would resume the coroutine, so its whole task is
    // destroyed from the root.
    if (!push_worker(WorkerJob{resume, root, {}})) {
      root.destroy();
      activity();
    }
  }

  bool push_worker(WorkerJob job) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return false;
      }
      // A worker that is looking for work takes the first job without being woken.
      wake = !spinning_ || !worker_queue_.empty();
      worker_queue_.push_back(std::move(job));
      queued_.store(worker_queue_.size(), std::memory_order_release);
      ++pending_;
    }
    if (wake) {
      worker_ready_.notify_one();
    }
    return true;
  }

  // The next job for a worker; false once the runtime stops. A worker that runs out of work
  // first looks for more for a short while before it sleeps (one worker at a time), so work
  // that follows closely on other work, such as a command's task started by the job that
  // read its call, is taken up without waking a sleeping thread.
  bool take_worker_job(WorkerJob& job) {
    std::unique_lock lock(mutex_);
    bool looked = false;  // this worker has looked for work once since its last job
    for (;;) {
      if (stopping_) {
        return false;
      }
      if (!worker_queue_.empty()) {
        job = std::move(worker_queue_.front());
        worker_queue_.pop_front();
        queued_.store(worker_queue_.size(), std::memory_order_release);
        const bool more = !worker_queue_.empty();
        lock.unlock();
        if (more) {
          worker_ready_.notify_one();
        }
        return true;
      }
      if (!looked && !spinning_) {
        looked = true;
        spinning_ = true;
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kWorkerSpin;
        for (unsigned looks = 1; queued_.load(std::memory_order_acquire) == 0 &&
                                 !stopping_seen_.load(std::memory_order_acquire) &&
                                 std::chrono::steady_clock::now() < until;
             ++looks) {
          // Mostly a pause of the processor, which sees a new job within a fraction of a
          // microsecond; now and then the thread lets others on its processor run.
          if (looks % kLooksPerYield == 0) {
            std::this_thread::yield();
          } else {
            cpu_pause();
          }
        }
        lock.lock();
        spinning_ = false;
        continue;  // look again under the lock before sleeping
      }
      worker_ready_.wait(lock);
    }
  }

  void worker_loop() {
    tls_worker_of = this;
    for (;;) {
      WorkerJob job;
      if (!take_worker_job(job)) {
        return;
      }
      if (job.resume) {
        job.resume.resume();
      } else {
        try {
          job.function();
        } catch (...) {
          report_detached_failure(std::current_exception());
        }
        job.function = nullptr;
      }
      finish_one();
    }
  }

  // --- the blocking pool --------------------------------------------------------------------
  bool submit_blocking(std::unique_ptr<BlockingJob> job) {
    std::vector<std::thread> finished;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return false;
      }
      blocking_queue_.push_back(std::move(job));
      ++pending_;
      finished.swap(finished_threads_);
      // Starts a thread when there are more waiting jobs than idle threads: one idle thread and
      // two queued jobs start another. At the limit the job waits for a running thread to come
      // free.
      if (idle_blocking_ < blocking_queue_.size() &&
          blocking_threads_.size() < options_.max_blocking_threads) {
        const std::uint64_t key = next_blocking_key_++;
        blocking_threads_.emplace(
            key, std::thread([self = shared_from_this(), key] { self->blocking_loop(key); }));
      }
    }
    blocking_ready_.notify_one();
    // Joined after the lock is released, so that collecting old threads does not hold up the
    // others.
    for (auto& thread : finished) {
      thread.join();
    }
    return true;
  }

  void blocking_loop(std::uint64_t key) {
    tls_park_counter = &parking_;
    // submit_blocking holds this mutex until the thread is in the map, so the entry exists before
    // the loop can look for it.
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_blocking_;
      const bool woke = blocking_ready_.wait_for(lock, options_.blocking_keep_alive, [&] {
        return stopping_ || !blocking_queue_.empty();
      });
      --idle_blocking_;
      // Queued work is taken even when the wait timed out or the runtime is stopping; shutdown()
      // ends this by emptying the queue.
      if (!blocking_queue_.empty()) {
        auto job = std::move(blocking_queue_.front());
        blocking_queue_.pop_front();
        lock.unlock();
        // Runs without the lock, so jobs can submit more work. Nothing here catches an exception,
        // and one that leaves a thread function ends the process, so run() must not throw.
        job->run();
        job.reset();
        finish_one();
        lock.lock();
        continue;
      }
      if (stopping_ || !woke) {
        // Leave: a later submit (or the shutdown) joins this thread.
        auto node = blocking_threads_.extract(key);
        // A thread cannot join itself, so it hands its own handle over. Once stopping,
        // submit_blocking returns too early to collect it, and shutdown() does so.
        if (!node.empty() && !stopping_) {
          finished_threads_.push_back(std::move(node.mapped()));
        } else if (!node.empty()) {
          stopped_threads_.push_back(std::move(node.mapped()));
        }
        return;
      }
    }
  }

  // --- state --------------------------------------------------------------------------------
  void finish_one() {
    {
      std::lock_guard lock(mutex_);
      --pending_;
    }
    activity();
  }

  void activity() {
    std::function<void()> listener;
    {
      std::lock_guard lock(listener_mutex_);
      // The listener is copied and called without the lock, so it may itself replace the listener.
      // It runs on whichever thread reported the activity, possibly on several at once.
      listener = listener_;
    }
    if (listener) {
      listener();
    }
  }

  bool idle() const {
    std::lock_guard lock(mutex_);
    // Parked jobs are still pending, so the runtime is idle when nothing else is left: 3 pending
    // with 3 parked is idle, 3 with 2 is not.
    return pending_ == parking_.parked.load();
  }

  void set_listener(std::function<void()> listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(listener);
  }

  std::size_t blocking_count() const {
    std::lock_guard lock(mutex_);
    return blocking_threads_.size();
  }

  std::size_t worker_count() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
  }

  bool is_worker(const void* self) const { return tls_worker_of == self; }

  void shutdown() {
    std::deque<WorkerJob> dropped_work;
    std::deque<std::unique_ptr<BlockingJob>> dropped_blocking;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return;
      }
      stopping_ = true;
      stopping_seen_.store(true, std::memory_order_release);
    }
    worker_ready_.notify_all();
    blocking_ready_.notify_all();
    const auto self = std::this_thread::get_id();
    for (auto& worker : workers_) {
      if (worker.get_id() == self) {
        worker.detach();
      } else if (worker.joinable()) {
        worker.join();
      }
    }
    // Blocking work not yet started is cancelled: its waiters are resumed with the failure
    // (which, with the workers gone, releases their tasks).
    {
      std::lock_guard lock(mutex_);
      dropped_blocking.swap(blocking_queue_);
    }
    for (auto& job : dropped_blocking) {
      job->cancel();
      job.reset();
      finish_one();
    }
    // Running blocking work ends by itself; wait for every pool thread.
    for (;;) {
      std::vector<std::thread> to_join;
      {
        std::lock_guard lock(mutex_);
        to_join.swap(stopped_threads_);
        for (auto& thread : finished_threads_) {
          to_join.push_back(std::move(thread));
        }
        finished_threads_.clear();
        if (to_join.empty() && blocking_threads_.empty()) {
          break;
        }
      }
      for (auto& thread : to_join) {
        if (thread.get_id() == self) {
          thread.detach();
        } else {
          thread.join();
        }
      }
      if (to_join.empty()) {
        blocking_ready_.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    {
      std::lock_guard lock(mutex_);
      dropped_work.swap(worker_queue_);
    }
    for (auto& job : dropped_work) {
      if (job.root) {
        job.root.destroy();
      }
      job.function = nullptr;
      finish_one();
    }
  }

 private:
  RuntimeOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable worker_ready_;
  std::condition_variable blocking_ready_;
  std::deque<WorkerJob> worker_queue_;
  std::deque<std::unique_ptr<BlockingJob>> blocking_queue_;
  std::vector<std::thread> workers_;
  std::map<std::uint64_t, std::thread> blocking_threads_;
  std::vector<std::thread> finished_threads_;
  std::vector<std::thread> stopped_threads_;
  std::uint64_t next_blocking_key_ = 0;
  std::size_t idle_blocking_ = 0;
  std::size_t pending_ = 0;
  bool stopping_ = false;
  // How long a worker that ran out of work looks for more before it sleeps: longer than a
  // page's call takes to come back after its reply (a few hundred microseconds), so a page
  // calling one command after another finds a worker awake instead of waking one each time.
  // Only one worker looks at a time, and only right after a job, so an idle program spends
  // nothing on it. Looking longer would catch calls further apart, but a page that calls once
  // a frame would then keep a core busy for a good part of each frame.
  static constexpr std::chrono::microseconds kWorkerSpin{1000};
  static constexpr unsigned kLooksPerYield = 32;
  bool spinning_ = false;                   // a worker is looking for work (under mutex_)
  std::atomic<std::size_t> queued_{0};      // worker_queue_'s size, read while looking
  std::atomic<bool> stopping_seen_{false};  // stopping_, read while looking
  ParkCounter parking_;
  std::mutex listener_mutex_;
  std::function<void()> listener_;
};

void park(ParkCounter* counter) {
  counter->parked.fetch_add(1);
  // Parking can make the runtime idle, so the listener is told; unparking cannot, and stays
  // silent.
  counter->owner->activity();
}

void unpark(ParkCounter* counter) {
  counter->parked.fetch_sub(1);
}

}  // namespace detail

Runtime::Runtime(RuntimeOptions options) : core_(std::make_shared<detail::RuntimeCore>(options)) {
  core_->start();
}

// Dropping the reference would not be enough, because the threads hold their own and would keep
// the core alive.
Runtime::~Runtime() {
  core_->shutdown();
}

Result<void> Runtime::spawn(Task<void> task) {
  auto handle = task.release();
  if (!handle) {
    return Error{"the task is empty"};
  }
  auto& promise = handle.promise();
  // Set before the push, since a worker may resume the coroutine at once. release() has given up
  // ownership, so a refused handle must be destroyed here.
  promise.scheduler = core_.get();
  promise.root = handle;
  promise.detached = true;
  if (!core_->push_worker(detail::WorkerJob{handle, handle, {}})) {
    handle.destroy();
    return Error{kRuntimeShuttingDown};
  }
  return {};
}

Result<void> Runtime::spawn(std::function<void()> task) {
  // Calling an empty function would throw on the worker, where it could only be printed; here the
  // caller gets the error.
  if (!task) {
    return Error{"the task is empty"};
  }
  if (!core_->push_worker(detail::WorkerJob{{}, {}, std::move(task)})) {
    return Error{kRuntimeShuttingDown};
  }
  return {};
}

bool Runtime::on_worker_thread() const {
  return core_->is_worker(core_.get());
}

std::size_t Runtime::worker_count() const {
  return core_->worker_count();
}

std::size_t Runtime::blocking_thread_count() const {
  return core_->blocking_count();
}

bool Runtime::idle() const {
  return core_->idle();
}

void Runtime::set_activity_listener(std::function<void()> listener) {
  core_->set_listener(std::move(listener));
}

void Runtime::shutdown() {
  core_->shutdown();
}

// When this returns false the job has been destroyed with neither run() nor cancel() called.
bool Runtime::submit_blocking(std::unique_ptr<detail::BlockingJob> job) {
  return core_->submit_blocking(std::move(job));
}

}  // namespace shell
