/*
 * Turns a window label and a dark flag into plain effect values; no window is touched here.
 */
#include "windows/window_effects.h"

#include <cmath>
#include <cstdint>

namespace pellora {

shell::EffectRequest window_effect_request(std::string_view label, bool dark) {
  shell::EffectRequest request;
  request.corner_radius = 0;
  request.interactive = false;
  // The dark flag plays no part in this branch, so both appearances give the same request.
  if (label == "signin") {
    request.effects = {shell::Effect::HudWindowMaterial};
    request.state = shell::EffectState::Active;
    return request;
  }
  request.effects = {shell::Effect::ClearGlass,
                     dark ? shell::Effect::HudWindowMaterial : shell::Effect::SidebarMaterial};
  request.state = shell::EffectState::FollowsWindowActiveState;
  // 217 of 255 is about 85 % opaque.
  constexpr std::uint8_t kTintAlpha = 217;
  request.tint = dark ? shell::Rgba{0, 0, 0, kTintAlpha} : shell::Rgba{255, 255, 255, kTintAlpha};
  return request;
}

shell::Rgba vibrancy_tint_fill() {
  constexpr double kAlpha = 0.82;
  // 0.82 * 255 is 209.1, stored as 209.
  return shell::Rgba{0, 0, 0, static_cast<std::uint8_t>(std::lround(kAlpha * 255.0))};
}

}  // namespace pellora
