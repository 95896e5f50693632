// Tasks that wait on the main loop's clock, and their cancellation. The backend only queues a
// task against its clock; whether it still runs is decided here, so both backends cancel alike.

#include <mutex>
#include <utility>

#include "app_core.h"

namespace shell::detail {

struct DelayedState {
  std::mutex mutex;
  std::function<void()> task;  // empty once run, cancelled or released

  std::function<void()> take() {
    std::lock_guard lock(mutex);
    return std::exchange(task, nullptr);
  }
};

namespace {

// Goes with the last copy of the task the backend holds: a task the loop released unrun is
// released with it, so nothing it captured outlives the loop.
struct ReleaseUnrun {
  explicit ReleaseUnrun(std::shared_ptr<DelayedState> delayed) : state(std::move(delayed)) {}
  std::shared_ptr<DelayedState> state;
  ReleaseUnrun(const ReleaseUnrun&) = delete;
  ReleaseUnrun& operator=(const ReleaseUnrun&) = delete;
  ~ReleaseUnrun() { (void)state->take(); }
};

}  // namespace

Result<DelayedTask> AppCore::run_on_main_after(std::chrono::milliseconds delay,
                                               std::function<void()> task) {
  if (!task) {
    return Error{"the task is empty"};
  }
  if (delay.count() < 0) {
    delay = std::chrono::milliseconds(0);
  }
  auto state = std::make_shared<DelayedState>();
  state->task = std::move(task);
  auto release = std::make_shared<ReleaseUnrun>(state);
  auto posted = backend_->post_after(delay, [release] {
    if (auto due = release->state->take()) {
      due();
    }
  });
  if (!posted) {
    (void)state->take();
    return posted.error();
  }
  return DelayedTask(std::move(state));
}

}  // namespace shell::detail

namespace shell {

void DelayedTask::cancel() const {
  if (state_) {
    (void)state_->take();
  }
}

bool DelayedTask::pending() const {
  if (!state_) {
    return false;
  }
  std::lock_guard lock(state_->mutex);
  return static_cast<bool>(state_->task);
}

Result<DelayedTask> AppHandle::run_on_main_after(std::chrono::milliseconds delay,
                                                 std::function<void()> task) const {
  return core_->run_on_main_after(delay, std::move(task));
}

}  // namespace shell
