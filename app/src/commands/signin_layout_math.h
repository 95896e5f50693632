#pragma once

#include <optional>
#include <string_view>

#include "shell/geometry.h"

namespace pellora {

// The two layouts of the sign-in window: the small fixed one and the larger resizable one.
enum class SigninLayoutMode { Welcome, Onboarding };

// "welcome" or "onboarding", matched exactly (case and blanks count); nothing otherwise.
std::optional<SigninLayoutMode> parse_signin_layout_mode(std::string_view text);

// The content size for a screen whose visible frame measures `visible`: the mode's share of
// each dimension (1.0 for Welcome, 0.92 for Onboarding), rounded down, capped at the mode's
// largest size (460 x 640, 1120 x 760). Never raised: a small screen gets a small window.
shell::Size signin_content_size(SigninLayoutMode mode, shell::Size visible);

// The minimum content size that goes with `content`: none for Welcome; for Onboarding
// min(width, 880) x min(height, 620), so it never exceeds the chosen size.
std::optional<shell::Size> signin_minimum_size(SigninLayoutMode mode, shell::Size content);

// The window frame that gives the window the content size `content`, centred in `visible`.
// The decorations (frame size minus content size of the window's current `frame` and
// `content_rect`) are kept; the position is rounded to whole points with halves away from
// zero, the size is not rounded.
shell::Rect centred_signin_frame(const shell::Rect& visible, const shell::Rect& frame,
                                 const shell::Rect& content_rect, shell::Size content);

}  // namespace pellora
