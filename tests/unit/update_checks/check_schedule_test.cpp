#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "updates/check_schedule.h"

namespace pellora {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// The schedule on one thread: each timer becomes a sleep, one at a time.
struct CheckScheduleHooks {
  // Blocks for the duration; false ends the schedule.
  std::function<bool(std::chrono::milliseconds)> sleep;
  std::function<Clock::time_point()> now;
  // One check, to its end.
  std::function<void()> check;
};

void run_check_schedule(const CheckScheduleHooks& hooks) {
  std::optional<std::pair<std::chrono::milliseconds, std::function<void()>>> next;
  CheckTimerHooks timers;
  timers.after = [&next](std::chrono::milliseconds delay, std::function<void()> step) {
    next.emplace(delay, std::move(step));
    return true;
  };
  timers.now = hooks.now;
  timers.check = [&hooks](const std::function<void()>& done) {
    hooks.check();
    done();
  };
  start_check_schedule(std::move(timers));
  while (next) {
    auto [delay, step] = std::move(*next);
    next.reset();
    if (!hooks.sleep(delay)) {
      return;
    }
    step();
  }
}

struct DueCase {
  milliseconds elapsed;
  bool due;
};

TEST(AutomaticCheckDue, CountsWholeSecondsAndNoticesAClockSetBack) {
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(24 * 365 * 50);
  const std::vector<DueCase> cases = {
      {milliseconds(0), false},          {milliseconds(600'000), false},
      {milliseconds(21'599'000), false}, {milliseconds(21'599'900), false},
      {milliseconds(21'599'999), false}, {milliseconds(21'600'000), true},
      {milliseconds(21'600'001), true},  {milliseconds(86'400'000), true},
      {milliseconds(-1), true},          {milliseconds(-86'400'000), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automatic_check_due(start, start + c.elapsed), c.due) << c.elapsed.count() << " ms";
  }
}

// A wall clock that moves only when the schedule sleeps (or a check takes time).
class ScheduleTest : public ::testing::Test {
 protected:
  // Runs the schedule until `wakes` sleeps have passed; returns the clock at each check, in
  // seconds since the schedule began.
  std::vector<double> run(int wakes) {
    CheckScheduleHooks hooks;
    hooks.sleep = [this, wakes](milliseconds duration) {
      sleeps_.push_back(duration);
      if (static_cast<int>(sleeps_.size()) > wakes) {
        return false;
      }
      now_ += duration;
      if (on_wake_) {
        on_wake_(static_cast<int>(sleeps_.size()));
      }
      return true;
    };
    hooks.now = [this] { return now_; };
    std::vector<double> checks;
    hooks.check = [&] {
      checks.push_back(std::chrono::duration<double>(now_ - begin_).count());
      now_ += check_length_;
    };
    run_check_schedule(hooks);
    return checks;
  }

  const Clock::time_point begin_ = Clock::time_point{} + std::chrono::hours(24 * 365 * 50);
  Clock::time_point now_ = begin_;
  milliseconds check_length_{0};
  std::function<void(int)> on_wake_;
  std::vector<milliseconds> sleeps_;
};

TEST_F(ScheduleTest, FirstCheckAfterFiveSecondsThenEverySixHours) {
  const auto checks = run(1 + 36 * 2);
  EXPECT_EQ(checks, (std::vector<double>{5, 5 + 21600, 5 + 2 * 21600}));
  EXPECT_EQ(sleeps_.front(), duration_cast<milliseconds>(seconds(5)));
  for (std::size_t i = 1; i < sleeps_.size(); ++i) {
    EXPECT_EQ(sleeps_[i], duration_cast<milliseconds>(seconds(600)));
  }
}

TEST_F(ScheduleTest, TheTenthOfASecondShortOfSixHoursWaitsForTheNextWake) {
  // The first 10-minute wake-up comes 0.1 s early, so the 36th finds 21,599.9 s since the check
  // began and the check waits one more 10-minute turn.
  on_wake_ = [this](int wake) {
    if (wake == 2) {
      now_ -= milliseconds(100);
    }
  };
  const auto checks = run(1 + 37);  // the 5-second wait and 37 wakes
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_DOUBLE_EQ(checks[0], 5.0);
  EXPECT_NEAR(checks[1], 5 + 21600 + 600 - 0.1, 1e-6);
}

TEST_F(ScheduleTest, ALongCheckDoesNotPushTheNextOneBack) {
  check_length_ = duration_cast<milliseconds>(std::chrono::hours(3));
  const auto checks = run(1 + 18 + 18);
  ASSERT_GE(checks.size(), 2u);
  EXPECT_DOUBLE_EQ(checks[1], 5 + 21600);
}

TEST_F(ScheduleTest, AClockSetBackChecksAtTheNextWake) {
  on_wake_ = [this](int wake) {
    if (wake == 4) {
      now_ -= std::chrono::hours(24);
    }
  };
  const auto checks = run(1 + 6);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_DOUBLE_EQ(checks[1], 5 + 3 * 600 - 86400);
  // The new start is the set-back clock: the following wakes do not check again.
  EXPECT_EQ(sleeps_.size(), 8u);
}

}  // namespace
}  // namespace pellora
