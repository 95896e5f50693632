/*
 * Turns a mode name and the measurements of a screen and window into the sizes and frame for the
 * sign-in window, with arithmetic alone and no window calls. The content size comes first, because
 * both the minimum size and the centred frame are derived from it.
 */
#include "commands/signin_layout_math.h"

#include <algorithm>
#include <cmath>

namespace pellora {
namespace {

struct LayoutLimits {
  double factor;
  shell::Size largest;
};

LayoutLimits limits_of(SigninLayoutMode mode) {
  switch (mode) {
    case SigninLayoutMode::Welcome:
      return {1.0, {460, 640}};
    case SigninLayoutMode::Onboarding:
      return {0.92, {1120, 760}};
  }
  // Reached only by an enum value outside the two cases; it then gets the Welcome limits.
  return {1.0, {460, 640}};
}

constexpr shell::Size kOnboardingMinimum{880, 620};

}  // namespace

std::optional<SigninLayoutMode> parse_signin_layout_mode(std::string_view text) {
  if (text == "welcome") {
    return SigninLayoutMode::Welcome;
  }
  if (text == "onboarding") {
    return SigninLayoutMode::Onboarding;
  }
  return std::nullopt;
}

shell::Size signin_content_size(SigninLayoutMode mode, shell::Size visible) {
  const LayoutLimits limits = limits_of(mode);
  // Onboarding on a visible 1440 x 790 gives 1324.8 and 726.8, floored to 1324 and 726; the width
  // is then capped, leaving 1120 x 726.
  return shell::Size{std::min(std::floor(limits.factor * visible.width), limits.largest.width),
                     std::min(std::floor(limits.factor * visible.height), limits.largest.height)};
}

std::optional<shell::Size> signin_minimum_size(SigninLayoutMode mode, shell::Size content) {
  if (mode == SigninLayoutMode::Welcome) {
    return std::nullopt;
  }
  return shell::Size{std::min(content.width, kOnboardingMinimum.width),
                     std::min(content.height, kOnboardingMinimum.height)};
}

shell::Rect centred_signin_frame(const shell::Rect& visible, const shell::Rect& frame,
                                 const shell::Rect& content_rect, shell::Size content) {
  // A frame 668 high around content 640 high keeps its 28 points, so content of 726 needs a frame
  // of 754.
  const double width = (frame.width - content_rect.width) + content.width;
  const double height = (frame.height - content_rect.height) + content.height;
  // std::round rounds halves away from zero.
  return shell::Rect{std::round(visible.x + (visible.width - width) * 0.5),
                     std::round(visible.y + (visible.height - height) * 0.5), width, height};
}

}  // namespace pellora
