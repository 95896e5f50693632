/*
 * Checks the arithmetic that sizes and places the sign-in window. A mode text selects a mode, the
 * mode and the visible screen area give a content size, that size gives the minimum, and the frame
 * is then centred with its decorations added. Content sizes are floored and positions are rounded,
 * so the rows use fractions that tell the two apart.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/signin_layout_math.h"

namespace pellora {
namespace {

using shell::Rect;
using shell::Size;

TEST(SigninLayoutMath, ContentAndMinimumSizePerScreen) {
  // Welcome takes at most 460 by 640 and has no minimum size. Onboarding takes 0.92 of the visible
  // area up to 1120 by 760, and its minimum is 880 by 620 or the content size, whichever is
  // smaller per side.
  const struct {
    Size visible;
    SigninLayoutMode mode;
    Size content;
    std::optional<Size> minimum;
  } cases[] = {
      {{1440, 875}, SigninLayoutMode::Welcome, {460, 640}, std::nullopt},
      // 0.92 x 1440 = 1324.8 and 0.92 x 875 = 805, both capped.
      {{1440, 875}, SigninLayoutMode::Onboarding, {1120, 760}, Size{880, 620}},
      // floor(942.08) and floor(552.0); the minimum height follows the smaller content.
      {{1024, 600}, SigninLayoutMode::Onboarding, {942, 552}, Size{880, 552}},
      {{1024, 600}, SigninLayoutMode::Welcome, {460, 600}, std::nullopt},
      // Never raised to the largest size.
      {{400, 600}, SigninLayoutMode::Welcome, {400, 600}, std::nullopt},
      {{400, 600}, SigninLayoutMode::Onboarding, {368, 552}, Size{368, 552}},
      // Fractional visible frames are floored, not rounded: 0.92 x 999.9 = 919.908.
      {{459.9, 639.5}, SigninLayoutMode::Welcome, {459, 639}, std::nullopt},
      {{999.9, 700.9}, SigninLayoutMode::Onboarding, {919, 644}, Size{880, 620}},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.visible.width) + "x" +
                             std::to_string(c.visible.height) +
                             (c.mode == SigninLayoutMode::Welcome ? " welcome" : " onboarding");
    const Size content = signin_content_size(c.mode, c.visible);
    EXPECT_EQ(content, c.content) << name << ": " << content.width << "x" << content.height;
    // The minimum is derived from the content size just computed, not from the screen, which keeps
    // it from exceeding the window it belongs to.
    EXPECT_EQ(signin_minimum_size(c.mode, content), c.minimum) << name;
  }
}

TEST(SigninLayoutMath, ModeTextsMatchExactly) {
  EXPECT_EQ(parse_signin_layout_mode("welcome"), SigninLayoutMode::Welcome);
  EXPECT_EQ(parse_signin_layout_mode("onboarding"), SigninLayoutMode::Onboarding);
  // Near misses in case, surrounding white space and length: the text is neither trimmed nor
  // case-folded, and neither a shortened nor an extended word is accepted.
  for (const char* text : {"Welcome", "ONBOARDING", " welcome", "onboarding ", "welcome\n", "",
                           "welcom", "onboardingx"}) {
    EXPECT_EQ(parse_signin_layout_mode(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(SigninLayoutMath, FrameKeepsDecorationsAndIsCentred) {
  // A frame 20 wider and 28 taller than its content, on a visible frame offset by the panel.
  const Rect visible{0, 25, 1440, 875};
  const Rect frame{300, 300, 480, 668};
  const Rect content{310, 328, 460, 640};
  // Decorations are the difference between the two current rectangles, 480 - 460 = 20 and 668 -
  // 640 = 28, and are added to the new content size. The old position of 300, 300 has no effect on
  // the result.
  const Rect placed = centred_signin_frame(visible, frame, content, Size{1120, 760});
  EXPECT_EQ(placed.width, 1140);
  EXPECT_EQ(placed.height, 788);
  EXPECT_EQ(placed.x, 150);  // (1440 - 1140) / 2
  EXPECT_EQ(placed.y, 69);   // 25 + (875 - 788) / 2 = 68.5, half away from zero
}

TEST(SigninLayoutMath, CentringRoundsHalvesAwayFromZero) {
  // Passing the same rectangle as frame and content makes the decorations zero, so the rows test
  // centring alone.
  const Rect no_decorations{0, 0, 100, 100};
  const struct {
    Rect visible;
    Size content;
    double x;
    double y;
  } cases[] = {
      // 0 + (1001 - 800) / 2 = 100.5 and 0 + (601 - 400) / 2 = 100.5.
      {{0, 0, 1001, 601}, {800, 400}, 101, 101},
      // -201 + (1001 - 800) / 2 = -100.5.
      {{-201, -201, 1001, 601}, {800, 400}, -101, -101},
      // Just below a half goes down, toward the nearer whole point.
      {{0, 0, 1000.9, 600.9}, {800, 400}, 100, 100},
      {{-200.8, 0, 1000, 600}, {800, 400}, -101, 100},
  };
  for (const auto& c : cases) {
    const Rect placed = centred_signin_frame(c.visible, no_decorations, no_decorations, c.content);
    EXPECT_EQ(placed.x, c.x) << c.visible.x << " " << c.visible.width;
    EXPECT_EQ(placed.y, c.y) << c.visible.y << " " << c.visible.height;
    EXPECT_EQ(placed.width, c.content.width) << "sizes are not rounded";
    EXPECT_EQ(placed.height, c.content.height);
  }
  // Sizes keep their fractions.
  const Rect fractional = centred_signin_frame({0, 0, 1000, 600}, {0, 0, 100.5, 100.25},
                                               no_decorations, Size{400, 300});
  // Decorations of 0.5 and 0.25 are exact in binary, so comparing for equality is sound here.
  EXPECT_EQ(fractional.width, 400.5);
  EXPECT_EQ(fractional.height, 300.25);
}

}  // namespace
}  // namespace pellora
