/*
 * Builds, opens and raises the service windows, with at most one lookup label for each purpose:
 * "main", "signin" and "settings". Both open functions first look for an existing window and only
 * raise it if found; otherwise they take the common options from app_window_builder, override some
 * of them, create the window, set its appearance and effects, and show it last. Settings also
 * depend on the shared sign-in state and theme preference.
 */
#include "windows/windows.h"

#include <utility>

#include "policy/link_click_script.h"
#include "policy/service_origin.h"
#include "shell/log.h"
#include "shell/url.h"
#include "windows/app_state.h"
#include "windows/appearance.h"
#include "windows/auth.h"
#include "windows/navigation_handlers.h"
#include "windows/page_commands.h"

namespace pellora {
namespace {

bool is_section_byte(char c) {
  return (c >= 'a' && c <= 'z') || c == '-';
}

}  // namespace

shell::WindowOptions app_window_builder(const shell::AppHandle& app, std::string label,
                                        shell::WindowUrl start) {
  shell::WindowOptions options = app.new_window_options(std::move(label), std::move(start));
  options.transparent = true;
  options.title_bar = shell::TitleBarStyle::Overlay;
  options.hidden_title = true;
  options.user_agent = std::string(kUserAgent);
  options.window_button_position = shell::Point{20, 21};
  options.initialization_scripts.push_back(link_click_script());
  install_window_handlers(app, options);
  return options;
}

void bring_to_front(const shell::Window& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.focus();
}

void bring_main_to_front(const shell::AppHandle& app) {
  if (auto main = app.window_by_label("main")) {
    bring_to_front(*main);
  }
}

void destroy_signin_window(const shell::AppHandle& app) {
  if (auto signin = app.window_by_label("signin")) {
    (void)signin->destroy();
  }
}

void open_signin_window(const shell::AppHandle& app) {
  // Checking the label first makes a second call raise the open window instead of creating
  // another.
  if (auto existing = app.window_by_label("signin")) {
    bring_to_front(*existing);
    return;
  }
  const auto fail = [](const std::string& text) {
    shell::log_line("could not open the sign-in window: " + text);
  };
  auto url = shell::Url::parse(service_origin() + "/login");
  if (!url) {
    fail("invalid sign-in URL: " + url.error().text);
    return;
  }
  shell::WindowOptions options =
      app_window_builder(app, "signin", shell::WindowUrl::external(url->href()));
  options.title = "Sign in to Pellora";
  options.inner_size = {460, 640};
  options.resizable = false;
  options.maximizable = false;
  options.centered = true;
  // Replaces the {20, 21} set by app_window_builder, so it has to come after that call.
  options.window_button_position = shell::Point{20, 24};
  auto window = app.create_window(std::move(options));
  if (!window) {
    fail(window.error().text);
    return;
  }
  // Posted before the effects queue their own main-thread work; posts keep their order.
  (void)app.post_to_main_thread([signin = *window] { force_dark_appearance(signin); });
  apply_window_effects(*window, true);
  bring_to_front(*window);
}

std::string settings_section_or_default(const std::optional<std::string>& section) {
  // The result becomes part of a URL path and of a page command id, so bytes such as "/" or "?"
  // must not get through. For example "my-section" is returned as it is, while "Profile" fails at
  // the capital P and an absent, empty or 33-byte section fails here; these all give "profile".
  if (section && !section->empty() && section->size() <= 32) {
    bool valid = true;
    for (char c : *section) {
      valid = valid && is_section_byte(c);
    }
    if (valid) {
      return *section;
    }
  }
  return "profile";
}

void open_settings_window(const shell::AppHandle& app, const std::optional<std::string>& section) {
  if (!is_signed_in(app)) {
    return;
  }
  const std::string chosen = settings_section_or_default(section);
  if (auto existing = app.window_by_label("settings")) {
    bring_to_front(*existing);
    // The open page is told to switch by a command rather than loaded again. For "profile" the id
    // is "settings-section:profile", which has a slot, so only the newest section matters.
    send_page_command(*existing, "settings-section:" + chosen);
    return;
  }
  auto url = shell::Url::parse(service_origin() + "/settings/" + chosen);
  if (!url) {
    return;
  }
  shell::WindowOptions options =
      app_window_builder(app, "settings", shell::WindowUrl::external(url->href()));
  options.title = "Settings";
  options.inner_size = {760, 640};
  options.min_inner_size = shell::Size{640, 520};
  options.resizable = true;
  options.centered = true;
  options.window_button_position = shell::Point{16, 20};
  auto window = app.create_window(std::move(options));
  if (!window) {
    shell::log_line("could not open the settings window: " + window.error().text);
    return;
  }
  // The callback holds the preference's lock, so the preference cannot change between being read
  // and being applied to the window. With System neither branch runs and the window keeps the
  // appearance it was created with.
  shared_app_state(app)->theme_preference.with([&](ThemePreference preference) {
    if (preference == ThemePreference::Light) {
      (void)window->set_appearance(shell::Appearance::Light);
    } else if (preference == ThemePreference::Dark) {
      (void)window->set_appearance(shell::Appearance::Dark);
    }
  });
  // Kept outside the callback above because is_dark_theme consults the preference too, and the
  // lock is not recursive.
  apply_window_effects(*window, is_dark_theme(app, *window));
  bring_to_front(*window);
}

}  // namespace pellora
