#include "program/menu_routing.h"
#include "menus/about_panel.h"
#include "menus/menu_bar.h"
#include "program/startup.h"
#include "shell/threads.h"
#include "updates/update_checks.h"
#include "windows/app_state.h"
#include "windows/appearance.h"
#include "windows/auth.h"
#include "windows/page_commands.h"
#include "windows/windows.h"
#include "windows/zoom.h"

namespace pellora {
namespace {

void route_page_command(const shell::AppHandle& app, const std::string& id) {
  if (!is_signed_in(app)) {
    open_signin_window(app);
    return;
  }
  if (auto main = app.window_by_label("main")) {
    bring_to_front(*main);
    send_page_command(*main, id);
  }
}

void start_manual_update_check(const shell::AppHandle& app) {
  shell::ThreadSettings settings;
  settings.name = std::string(kUpdateCheckThreadName);
  // Nobody joins the thread; one that cannot start abandons the request without a word.
  if (auto thread = shell::start_thread(settings, [app] { manual_update_check(app); })) {
    thread->detach();
  }
}

void choose_theme(const shell::AppHandle& app, bool dark) {
  (void)apply_theme(app, dark);
  broadcast_page_command(app, dark ? "theme-dark" : "theme-light");
}

void toggle_theme(const shell::AppHandle& app) {
  const auto preference = shared_app_state(app)->theme_preference.get();
  bool currently_dark = false;  // undetermined counts as light, so the toggle goes dark
  if (preference == ThemePreference::System) {
    if (auto main = app.window_by_label("main")) {
      const auto appearance = main->appearance();
      currently_dark = appearance.ok() && *appearance == shell::Appearance::Dark;
    }
  } else {
    currently_dark = preference == ThemePreference::Dark;
  }
  choose_theme(app, !currently_dark);
}

bool act_on_target(const shell::AppHandle& app, const std::string& id, const ZoomGate& zoom_gate) {
  std::optional<ZoomStep> step;
  if (id == "zoom_reset") {
    step = ZoomStep::Reset;
  } else if (id == "zoom_in") {
    step = ZoomStep::In;
  } else if (id == "zoom_out") {
    step = ZoomStep::Out;
  } else if (id != "reload" && id != "back" && id != "forward") {
    return false;
  }
  const auto target = menu_target_window(app);
  if (!target) {
    return true;
  }
  if (id == "back") {
    (void)target->run_script("history.back()");
  } else if (id == "forward") {
    (void)target->run_script("history.forward()");
  } else if (id == "reload") {
    (void)target->reload();
  } else {
    const ZoomContext context{zoom_gate(), app, *target};
    if (*step == ZoomStep::Out) {
      zoom_out_webview(context);
    } else {
      zoom_webview(context, *step);
    }
  }
  return true;
}

}  // namespace

bool system_offers_page_zoom() {
  return true;
}

std::optional<shell::Window> menu_target_window(const shell::AppHandle& app) {
  for (const auto& window : app.windows()) {
    const auto focused = window.is_focused();
    if (focused.ok() && *focused) {
      return window;
    }
  }
  return app.window_by_label("main");
}

void route_menu_event(const shell::AppHandle& app, const std::string& id,
                      const ZoomGate& zoom_gate) {
  if (!is_native_menu_id(id)) {
    route_page_command(app, id);
  } else if (id == "about") {
    show_about_panel(app);
  } else if (id == "check-updates") {
    start_manual_update_check(app);
  } else if (id == "settings") {
    if (is_signed_in(app)) {
      open_settings_window(app, std::nullopt);
    } else {
      open_signin_window(app);
    }
  } else if (id == "show-main") {
    show_main_window(app);
  } else if (id == "theme-light") {
    choose_theme(app, false);
  } else if (id == "theme-dark") {
    choose_theme(app, true);
  } else if (id == "theme-toggle") {
    toggle_theme(app);
  } else {
    (void)act_on_target(app, id, zoom_gate);
  }
}

void handle_menu_event(const shell::AppHandle& app, const std::string& id) {
  route_menu_event(app, id, system_offers_page_zoom);
}

}  // namespace pellora
