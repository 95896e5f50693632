#include "windows/zoom_steps.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellora {
namespace {

// The factors met after each of `count` steps from 1.0.
std::vector<double> walk(ZoomStep step, int count) {
  std::vector<double> seen;
  double factor = 1.0;
  for (int i = 0; i < count; ++i) {
    factor = next_zoom_factor(factor, step);
    seen.push_back(factor);
  }
  return seen;
}

TEST(ZoomSteps, TwentyStepsInReachThreeExactlyAndStay) {
  const auto seen = walk(ZoomStep::In, 25);
  for (int i = 0; i < 25; ++i) {
    // After step i + 1 the factor is 10 + i + 1 tenths, capped at 30: i = 0 gives 1.1, i = 19
    // reaches 3.0, and the last five steps stay there.
    const int tenths = std::min(10 + i + 1, 30);
    // Exactly the double nearest to the tenth, never a drifted sum.
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], static_cast<double>(tenths) / 10.0)
        << "step " << i + 1;
  }
  EXPECT_EQ(seen[19], 3.0);
}

TEST(ZoomSteps, OutStopsAtHalfAfterFiveSteps) {
  const auto seen = walk(ZoomStep::Out, 10);
  const std::vector<double> expected = {0.9, 0.8, 0.7, 0.6, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  EXPECT_EQ(seen, expected);
}

TEST(ZoomSteps, TenStepsInGiveTheDoubleNearestTwo) {
  double naive = 1.0;
  for (int i = 0; i < 10; ++i) {
    naive += kZoomStep;
  }
  // Proves the premise first: if plain addition gave exactly 2.0, the next check would show
  // nothing about rounding.
  ASSERT_NE(naive, 2.0);  // what plain addition would have stored
  EXPECT_EQ(walk(ZoomStep::In, 10).back(), 2.0);
}

// The first five of the seven steps down reach 0.5 and the other two change nothing, so five steps
// up are enough to return to 1.0.
TEST(ZoomSteps, DownAndUpAgainReturnsToOne) {
  double factor = 1.0;
  for (int i = 0; i < 7; ++i) {
    factor = next_zoom_factor(factor, ZoomStep::Out);
  }
  for (int i = 0; i < 5; ++i) {
    factor = next_zoom_factor(factor, ZoomStep::In);
  }
  EXPECT_EQ(factor, 1.0);
}

TEST(ZoomSteps, ResetGivesOneFromAnywhere) {
  for (const double factor : {0.5, 1.0, 1.7, 3.0}) {
    EXPECT_EQ(next_zoom_factor(factor, ZoomStep::Reset), 1.0);
  }
}

// One decimal is kept: 1.25 becomes 12.5 tenths and rounds to 1.3, and -1.25 mirrors it to -1.3.
TEST(ZoomSteps, Round1RoundsHalvesAwayFromZero) {
  struct Case {
    double in;
    double out;
  };
  for (const auto& c : std::vector<Case>{{1.25, 1.3},
                                         {1.35, 1.4},
                                         {-1.25, -1.3},
                                         {2.000000000000001, 2.0},
                                         {0.04, 0.0},
                                         {0.05, 0.1},
                                         {2.9999999, 3.0}}) {
    EXPECT_EQ(round1(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace pellora
