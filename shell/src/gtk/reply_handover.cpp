/*
 * Passes one task to a waiting thread through an atomic state, and remembers per command whether
 * waiting pays. Whichever side first moves the state off kWaiting settles where the task runs.
 * Closing it leaves the task with the caller of offer.
 */
#include "gtk/reply_handover.h"

#include <algorithm>
#include <utility>

namespace shell::gtk {

// Must precede the offer: one that finds kOpen is turned down, and a later wait then runs to its
// limit.
void ReplyHandover::expect() {
  state_.store(kWaiting, std::memory_order_relaxed);
}

bool ReplyHandover::offer(std::function<void()>& task, bool queue_empty) {
  int expected = kWaiting;
  // kHanding claims the wait before task_ is written, so the waiter can neither give up nor read
  // it half stored.
  if (queue_empty && state_.compare_exchange_strong(expected, kHanding)) {
    task_ = std::move(task);
    state_.store(kHanded, std::memory_order_release);
    return true;
  }
  expected = kWaiting;
  state_.compare_exchange_strong(expected, kClosed);
  return false;
}

bool ReplyHandover::wait_and_give(std::chrono::microseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int state = state_.load(std::memory_order_acquire);
  while (state == kWaiting) {
    if (std::chrono::steady_clock::now() >= until) {
      if (state_.compare_exchange_strong(state, kClosed)) {
        return false;
      }
      continue;  // the answer came meanwhile: `state` holds what it is now
    }
    state = state_.load(std::memory_order_acquire);
  }
  while (state == kHanding) {  // the answer is storing its task
    state = state_.load(std::memory_order_acquire);
  }
  if (state != kHanded) {
    return false;
  }
  auto task = std::move(task_);
  task();
  return true;
}

bool ReplyWaitPolicy::worth_waiting(const std::string& command) {
  if (*unanswered_ > 1) {
    return false;
  }
  const auto late = late_.find(command);
  if (late == late_.end()) {
    return true;
  }
  if (late->second.waited) {
    // Waited for last time and not reported late: it came in time.
    late_.erase(late);
    return true;
  }
  if (late->second.skip > 0) {
    --late->second.skip;
    return false;
  }
  late->second.waited = true;
  return true;
}

// Late replies in a row skip 1, 2, 4, 8, 16 and again 16 calls. Clearing `waited` keeps
// worth_waiting from taking this one as in time.
void ReplyWaitPolicy::came_too_late(std::string command) {
  Late& late = late_[std::move(command)];
  late.skip = late.next;
  late.next = std::min(2 * late.next, kCallsWithoutWaiting);
  late.waited = false;
}

}  // namespace shell::gtk
