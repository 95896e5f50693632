/*
 * Takes the application from a ready loop to a visible window. setup_app_with installs the menu
 * bar, creates "main" hidden and applies its effects, and only then starts the update checks and
 * the fallback timer, so an error in the menu bar or the window returns before either is running.
 * Later, the fallback and show_main_window read the sign-in state in AppState to decide what comes
 * forward.
 */
#include "program/startup.h"

#include <chrono>
#include <utility>

#include "menus/menu_bar.h"
#include "shell/startup_trace.h"
#include "updates/update_checks.h"
#include "updates/updater_log.h"
#include "windows/app_state.h"
#include "windows/appearance.h"
#include "windows/windows.h"

namespace pellora {
namespace {

constexpr std::chrono::milliseconds kFallbackDelay{6000};

}  // namespace

shell::Result<void> setup_app(shell::AppHandle app) {
  // Built in a statement of its own because app is moved in the next one.
  UpdatePlatform platform = system_update_platform(app);
  return setup_app_with(std::move(app), std::move(platform));
}

shell::Result<void> setup_app_with(shell::AppHandle app, UpdatePlatform update_platform) {
  shell::startup_mark("setup");
  auto bar = build_menu_bar(app);
  if (!bar) {
    return bar.error();
  }
  if (auto installed = app.install_menu_bar(std::move(*bar)); !installed) {
    return installed.error();
  }
  shell::startup_mark("menu bar installed");

  shell::WindowOptions options =
      app_window_builder(app, "main", shell::WindowUrl::app_page("index.html"));
  options.title = "Pellora";
  options.inner_size = {1280, 820};
  options.min_inner_size = shell::Size{960, 640};
  // Hidden so that the effects below are applied before the window is seen.
  options.visible = false;
  options.centered = true;
  auto main = app.create_window(std::move(options));
  if (!main) {
    return main.error();
  }
  shell::startup_mark("main window created");
  apply_window_effects(*main, is_dark_theme(app, *main));
  shell::startup_mark("window effects applied");

  start_automatic_update_checks(app, std::move(update_platform));
  start_main_fallback(app);
  shell::startup_mark("setup done");
  return {};
}

void bring_main_forward_unless_reported(const shell::AppHandle& app) {
  // Read when the timer fires, not when it is set, so a report at 5.9 seconds still counts. Signed
  // in or signed out makes no difference here.
  const bool reported = shared_app_state(app)->auth.get().reported;
  if (!reported) {
    bring_main_to_front(app);
  }
}

void start_main_fallback(const shell::AppHandle& app) {
  auto fallback =
      app.run_on_main_after(kFallbackDelay, [app] { bring_main_forward_unless_reported(app); });
  if (!fallback) {
    shell::fatal("could not start the main-window fallback timer: " + fallback.error().text);
  }
}

void show_main_window(const shell::AppHandle& app) {
  // Both fields are tested on one copy. Until the page has reported, signed_in is not consulted
  // and "main" comes forward.
  const AuthState auth = shared_app_state(app)->auth.get();
  if (auth.reported && !auth.signed_in) {
    open_signin_window(app);
  } else {
    bring_main_to_front(app);
  }
}

void handle_run_event(const shell::AppHandle& app, const shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::Reopen) {
    show_main_window(app);
  }
}

}  // namespace pellora
