/*
 * Checks how a page's width, height and rotation become a paper size, or no size when a side is
 * out of range. One table drives one test body, and its rows show that the sides are swapped for
 * odd quarter turns and that the range applies to both.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "print/pdf_paper_size.h"

namespace pellora {
namespace {

struct PaperCase {
  const char* name;
  double width;
  double height;
  long rotation;
  std::optional<shell::PaperSize> expected;
};

class PaperSize : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperSize, FollowsTheFirstPage) {
  const PaperCase& c = GetParam();
  const auto size = pdf_paper_size(c.width, c.height, c.rotation);
  // Must be an assertion: once both sides agree on having a value, reading c.expected inside the
  // branch below is valid.
  ASSERT_EQ(size.has_value(), c.expected.has_value()) << c.name;
  if (size) {
    EXPECT_EQ(size->width, c.expected->width) << c.name;
    EXPECT_EQ(size->height, c.expected->height) << c.name;
  }
}

// NaN compares false with any bound, so a check that only looks for sides too small or too large
// would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rotation counts modulo a full turn: 450 - 360 = 90, so the sides swap, and -270 is the same
// turn. Both 72 and 14,400 are accepted. A 50 by 500 page turned by 90 becomes 500 by 50, and the
// 50 is still below the minimum.
INSTANTIATE_TEST_SUITE_P(
    Table, PaperSize,
    ::testing::Values(PaperCase{"upright", 200, 400, 0, shell::PaperSize{200, 400}},
                      PaperCase{"quarter turn swaps", 200, 400, 90, shell::PaperSize{400, 200}},
                      PaperCase{"minus 270 swaps", 200, 400, -270, shell::PaperSize{400, 200}},
                      PaperCase{"270 swaps", 200, 400, 270, shell::PaperSize{400, 200}},
                      PaperCase{"minus 90 swaps", 200, 400, -90, shell::PaperSize{400, 200}},
                      PaperCase{"half turn does not", 200, 400, 180, shell::PaperSize{200, 400}},
                      PaperCase{"full turn does not", 200, 400, 360, shell::PaperSize{200, 400}},
                      PaperCase{"450 swaps", 200, 400, 450, shell::PaperSize{400, 200}},
                      PaperCase{"an odd angle does not", 200, 400, 45, shell::PaperSize{200, 400}},
                      PaperCase{"both ends included", 72, 14'400, 0, shell::PaperSize{72, 14'400}},
                      PaperCase{"width below 72", 71.9, 400, 0, std::nullopt},
                      PaperCase{"height above 14,400", 200, 14'400.5, 0, std::nullopt},
                      PaperCase{"small side after the swap still refused", 50, 500, 90,
                                std::nullopt},
                      PaperCase{"not a number", kNaN, 400, 0, std::nullopt},
                      PaperCase{"zero box", 0, 0, 0, std::nullopt}));

}  // namespace
}  // namespace pellora
