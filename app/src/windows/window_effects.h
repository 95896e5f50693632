#pragma once

#include <string_view>

#include "shell/geometry.h"
#include "shell/native_window.h"

namespace pellora {

// The identifier of the sign-in window's tint box; an earlier box is found by it.
inline constexpr std::string_view kVibrancyTintId = "pellora-vibrancy-tint";

// The translucent background a window asks for. "signin" always gets the dark HUD material,
// active, untinted; every other window clear glass first, then the sidebar (light) or HUD
// (dark) material, following the window's active state, tinted white or black at alpha 217.
shell::EffectRequest window_effect_request(std::string_view label, bool dark);

// The sign-in tint box's fill: black (white level 0.0) at alpha 0.82, in 8-bit components.
shell::Rgba vibrancy_tint_fill();

}  // namespace pellora
