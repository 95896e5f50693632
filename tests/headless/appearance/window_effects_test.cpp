/*
 * Checks what apply_window_effects puts into a window: an effect view, and for the sign-in window
 * also a tint box directly in front of it. The content views are read as an ordered list from back
 * to front, ending with the web view. Effect and tint are separate tasks on the main loop, so the
 * tests cover their order, their repetition and the case where the effect cannot be installed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "headless/menu/menu_app_fixture.h"
#include "windows/window_effects.h"

namespace pellora::testing {
namespace {

using shell::ContentViewKind;

// Picks the views by identifier rather than by kind, so the caller can count the boxes and check
// the kind separately.
std::vector<shell::ContentView> tint_boxes(const std::vector<shell::ContentView>& views) {
  std::vector<shell::ContentView> boxes;
  for (const auto& view : views) {
    if (view.identifier == kVibrancyTintId) {
      boxes.push_back(view);
    }
  }
  return boxes;
}

TEST_F(MenuAppTest, SignInEffectsTwiceLeaveOneTintBoxAboveTheEffectView) {
  launch();
  const auto signin = open("signin");
  // The two calls differ in their dark flag, so the second is a real new request and not a mere
  // repeat. It must replace the first tint box, not add another.
  apply_window_effects(signin, false);
  app().run_until_idle();
  apply_window_effects(signin, true);
  app().run_until_idle();

  const auto snapshot = app().window("signin");
  // The last call passed true, yet the sign-in window is expected to match false: its effect does
  // not vary with the flag.
  EXPECT_TRUE(has_effect("signin", false));
  const auto& views = snapshot.content_views;
  ASSERT_EQ(tint_boxes(views).size(), 1U);
  // Both positions start at views.size(), which stands for "not found". The assertion after the
  // search rules that value out before it is used as an index.
  std::size_t effect_at = views.size();
  std::size_t tint_at = views.size();
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (views[i].kind == ContentViewKind::EffectView && effect_at == views.size()) {
      effect_at = i;
    }
    if (views[i].identifier == kVibrancyTintId) {
      tint_at = i;
    }
  }
  ASSERT_LT(effect_at, views.size());
  EXPECT_EQ(views[effect_at].effect, shell::Effect::HudWindowMaterial);
  // Being one place further in the list means being directly in front, with no other view in
  // between.
  EXPECT_EQ(tint_at, effect_at + 1);
  EXPECT_EQ(views[tint_at].kind, ContentViewKind::TintBox);
  EXPECT_EQ(views[tint_at].fill, vibrancy_tint_fill());
  // The web view stays in front of both.
  ASSERT_FALSE(views.empty());
  EXPECT_EQ(views.back().kind, ContentViewKind::WebView);
}

TEST_F(MenuAppTest, SignInTintQueuedFromAnotherThreadFollowsItsEffect) {
  launch();
  const auto signin = open("signin");
  // The window handle is captured by value, so the worker has its own copy.
  std::thread worker([signin] { apply_window_effects(signin, true); });
  worker.join();  // both tasks are queued; nothing has run yet
  EXPECT_TRUE(tint_boxes(app().window("signin").content_views).empty());
  app().run_until_idle();
  const auto views = app().window("signin").content_views;
  ASSERT_EQ(tint_boxes(views).size(), 1U);
  ASSERT_GE(views.size(), 2U);
  // The effect view sits at 0 and the tint at 1, so the tint task found the effect view already in
  // place.
  EXPECT_EQ(views[0].kind, ContentViewKind::EffectView);
  EXPECT_EQ(views[1].identifier, kVibrancyTintId);
}

TEST_F(MenuAppTest, OtherWindowsGetTheirEffectAndNoTintBox) {
  launch();
  apply_window_effects(window("main"), true);
  app().run_until_idle();
  const auto snapshot = app().window("main");
  EXPECT_TRUE(has_effect("main", true));
  EXPECT_TRUE(tint_boxes(snapshot.content_views).empty());
}

TEST_F(MenuAppTest, WithoutAnEffectViewTheTintIsRemovedAndNotAdded) {
  launch();
  const auto signin = open("signin");
  apply_window_effects(signin, true);
  app().run_until_idle();
  ASSERT_EQ(tint_boxes(app().window("signin").content_views).size(), 1U);

  // The next request cannot install its view: the old tint goes, no new one comes.
  ASSERT_TRUE(signin.set_effect(shell::EffectRequest{}).ok());  // removes the effect view
  app().run_until_idle();
  // Set only now, so that the removal just above still works and only the next request fails.
  app().fail_operation("set_effect", "no effect");
  apply_window_effects(signin, true);
  app().run_until_idle();
  EXPECT_TRUE(tint_boxes(app().window("signin").content_views).empty());
}

TEST_F(MenuAppTest, ForcedDarkSignInStaysDarkThroughThemeChoices) {
  launch();
  const auto signin = open("signin");
  force_dark_appearance(signin);
  app().run_until_idle();
  EXPECT_EQ(app().window("signin").forced_appearance, shell::Appearance::Dark);
  EXPECT_TRUE(apply_theme(handle(), false));
  app().run_until_idle();
  // The light choice reaches main but leaves the forced appearance of the sign-in window alone.
  EXPECT_EQ(app().window("signin").forced_appearance, shell::Appearance::Dark);
  EXPECT_EQ(app().window("main").forced_appearance, shell::Appearance::Light);
}

}  // namespace
}  // namespace pellora::testing
