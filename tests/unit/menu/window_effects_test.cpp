#include "windows/window_effects.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellora {
namespace {

using shell::Effect;
using shell::EffectState;
using shell::Rgba;

// The sign-in window gets the same untinted request in both appearances, while the other labels
// get a white or black tint to suit theirs. The "Signin" case shows that labels are matched with
// case: it receives the general treatment.
TEST(WindowEffects, RequestsByLabelAndAppearance) {
  struct Case {
    std::string label;
    bool dark;
    std::vector<Effect> effects;
    EffectState state;
    std::optional<Rgba> tint;
  };
  const std::vector<Case> cases = {
      {"signin", false, {Effect::HudWindowMaterial}, EffectState::Active, std::nullopt},
      {"signin", true, {Effect::HudWindowMaterial}, EffectState::Active, std::nullopt},
      {"main",
       false,
       {Effect::ClearGlass, Effect::SidebarMaterial},
       EffectState::FollowsWindowActiveState,
       Rgba{255, 255, 255, 217}},
      {"main",
       true,
       {Effect::ClearGlass, Effect::HudWindowMaterial},
       EffectState::FollowsWindowActiveState,
       Rgba{0, 0, 0, 217}},
      {"settings",
       true,
       {Effect::ClearGlass, Effect::HudWindowMaterial},
       EffectState::FollowsWindowActiveState,
       Rgba{0, 0, 0, 217}},
      {"Signin",
       false,
       {Effect::ClearGlass, Effect::SidebarMaterial},
       EffectState::FollowsWindowActiveState,
       Rgba{255, 255, 255, 217}},
  };
  for (const auto& c : cases) {
    const auto request = window_effect_request(c.label, c.dark);
    EXPECT_EQ(request.effects, c.effects) << c.label << " dark=" << c.dark;
    EXPECT_EQ(request.state, c.state) << c.label;
    EXPECT_EQ(request.tint, c.tint) << c.label;
    // These two values hold for every label and appearance, so they are not part of the case
    // table.
    EXPECT_EQ(request.corner_radius, 0.0);
    EXPECT_FALSE(request.interactive);
  }
}

TEST(WindowEffects, TintBoxIsBlackAtEightyTwoPercent) {
  const auto fill = vibrancy_tint_fill();
  EXPECT_EQ(fill, (Rgba{0, 0, 0, 209}));  // 0.82 * 255 = 209.1
  EXPECT_EQ(kVibrancyTintId, "pellora-vibrancy-tint");
}

}  // namespace
}  // namespace pellora
