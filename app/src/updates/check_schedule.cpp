/*
 * Runs update checks in a blocking loop that wakes often and compares wall-clock times instead of
 * sleeping through the whole period.
 */
#include "updates/check_schedule.h"

namespace pellora {

bool automatic_check_due(std::chrono::system_clock::time_point start,
                         std::chrono::system_clock::time_point now) {
  if (now < start) {
    return true;
  }
  // Part seconds are dropped, so 21,599.9 seconds is not yet due.
  return std::chrono::floor<std::chrono::seconds>(now - start) >= kCheckPeriod;
}

void run_check_schedule(const CheckScheduleHooks& hooks) {
  if (!hooks.sleep(kFirstCheckDelay)) {
    return;
  }
  auto start = hooks.now();
  hooks.check();
  while (hooks.sleep(kCheckWakeInterval)) {
    if (automatic_check_due(start, hooks.now())) {
      start = hooks.now();  // the period runs from this check's start
      hooks.check();
    }
  }
}

}  // namespace pellora
