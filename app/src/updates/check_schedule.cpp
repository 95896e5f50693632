/*
 * Runs the automatic checks as a chain of callbacks: a timer leads to check_now, the end of the
 * check to wake_later, and that timer back to one of the two. Each step is set up by the one
 * before it, so Schedule is used without a lock. The pending callback keeps the shared Schedule
 * alive.
 */
#include "updates/check_schedule.h"

#include <memory>
#include <utility>

namespace pellora {
namespace {

struct Schedule {
  CheckTimerHooks hooks;
  std::chrono::system_clock::time_point start;  // of the latest check
};

void check_now(const std::shared_ptr<Schedule>& schedule);

// The next look at the wall clock.
void wake_later(const std::shared_ptr<Schedule>& schedule) {
  (void)schedule->hooks.after(kCheckWakeInterval, [schedule] {
    if (automatic_check_due(schedule->start, schedule->hooks.now())) {
      check_now(schedule);
    } else {
      wake_later(schedule);
    }
  });
}

void check_now(const std::shared_ptr<Schedule>& schedule) {
  schedule->start = schedule->hooks.now();  // the period runs from this check's start
  schedule->hooks.check([schedule] { wake_later(schedule); });
}

}  // namespace

bool automatic_check_due(std::chrono::system_clock::time_point start,
                         std::chrono::system_clock::time_point now) {
  if (now < start) {
    return true;
  }
  // Rounded down to whole seconds: 21,599.9 seconds count as 21,599, which is not yet due.
  return std::chrono::floor<std::chrono::seconds>(now - start) >= kCheckPeriod;
}

void start_check_schedule(CheckTimerHooks hooks) {
  auto schedule = std::make_shared<Schedule>(Schedule{std::move(hooks), {}});
  (void)schedule->hooks.after(kFirstCheckDelay, [schedule] { check_now(schedule); });
}

}  // namespace pellora
