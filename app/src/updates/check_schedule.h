#pragma once

#include <chrono>
#include <functional>

namespace pellora {

// The rhythm of the automatic update checks.
inline constexpr std::chrono::seconds kFirstCheckDelay{5};
inline constexpr std::chrono::seconds kCheckWakeInterval{600};
inline constexpr std::chrono::seconds kCheckPeriod{21600};

// Whether another check is due at `now` for a check that started at `start`: 21,600 whole
// seconds have passed on the wall clock, or the clock now reads earlier than `start` (it was
// set back). Pure.
bool automatic_check_due(std::chrono::system_clock::time_point start,
                         std::chrono::system_clock::time_point now);

// What the schedule needs from its surroundings: timers, the wall clock and the check.
struct CheckTimerHooks {
  // Runs `next` once `delay` has passed; false when it cannot (the schedule then ends).
  std::function<bool(std::chrono::milliseconds delay, std::function<void()> next)> after;
  // The wall clock.
  std::function<std::chrono::system_clock::time_point()> now;
  // Starts one check and calls `done` once it has ended (from any thread).
  std::function<void(std::function<void()> done)> check;
};

// After 5 seconds one check, then every 600 seconds a look at the wall clock, checking again
// when automatic_check_due says so. The period runs from the start of the previous check, so a
// long check does not push the next one back.
// Starts the schedule: the first timer is set before it returns; each later step runs from the
// timer or the check before it. The schedule ends when a timer cannot be set or is never run.
void start_check_schedule(CheckTimerHooks hooks);

}  // namespace pellora
