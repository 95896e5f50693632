#include "windows/appearance.h"

#include <optional>
#include <string>

#include "windows/app_state.h"
#include "windows/window_effects.h"

namespace pellora {
namespace {

shell::Appearance appearance_for(bool dark) {
  return dark ? shell::Appearance::Dark : shell::Appearance::Light;
}

// The sign-in and update windows keep their own look.
bool follows_theme_choice(const std::string& label) {
  return label != "signin" && label != "update";
}

}  // namespace

bool apply_theme(const shell::AppHandle& app, bool dark) {
  const auto state = shared_app_state(app);
  const auto chosen = dark ? ThemePreference::Dark : ThemePreference::Light;
  const auto old = state->theme_preference.with([chosen](ThemePreference& preference) {
    const auto before = preference;
    preference = chosen;
    return before;
  });
  const bool changed = old != chosen;

  const auto appearance = appearance_for(dark);
  (void)app.set_app_appearance(appearance);
  for (const auto& window : app.windows()) {
    if (!follows_theme_choice(window.label())) {
      continue;
    }
    (void)window.set_appearance(appearance);
    if (changed) {
      apply_window_effects(window, dark);
    }
  }

  state->theme_menu_items.with([&app, dark](std::optional<ThemeMenuItems>& items) {
    if (items) {
      (void)app.set_menu_checked(items->light, !dark);
      (void)app.set_menu_checked(items->dark, dark);
    }
  });
  return changed;
}

void apply_window_effects(const shell::Window& window, bool dark) {
  (void)window.set_effect(window_effect_request(window.label(), dark));
  if (window.label() == "signin") {
    // Queued behind the effect request, so the tint finds the new effect view.
    (void)window.run_on_main([](shell::NativeWindow& native) { add_vibrancy_tint(native); });
  }
}

void add_vibrancy_tint(shell::NativeWindow& native) {
  // Back to front, highest index first, so the indices of the views still to look at hold.
  const auto before = native.content_views();
  for (std::size_t i = before.size(); i-- > 0;) {
    if (before[i].identifier == kVibrancyTintId) {
      (void)native.remove_content_view(i);
    }
  }
  const auto views = native.content_views();
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (views[i].kind == shell::ContentViewKind::EffectView &&
        views[i].identifier != kVibrancyTintId) {
      (void)native.insert_tint_box(
          shell::TintBox{std::string(kVibrancyTintId), vibrancy_tint_fill()}, i);
      return;
    }
  }
}

void force_dark_appearance(const shell::Window& window) {
  (void)window.run_on_main(
      [](shell::NativeWindow& native) { (void)native.set_appearance(shell::Appearance::Dark); });
}

bool is_dark_theme(const shell::AppHandle& app, const shell::Window& window) {
  switch (shared_app_state(app)->theme_preference.get()) {
    case ThemePreference::Light:
      return false;
    case ThemePreference::Dark:
      return true;
    case ThemePreference::System:
      break;
  }
  const auto appearance = window.appearance();
  return appearance.ok() && *appearance == shell::Appearance::Dark;
}

}  // namespace pellora
