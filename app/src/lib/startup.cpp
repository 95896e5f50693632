#include "lib/startup.h"

#include <cstdio>
#include <utility>

#include "lib/app_state.h"
#include "lib/appearance.h"
#include "lib/menu_bar.h"
#include "lib/windows.h"
#include "shell/startup_trace.h"
#include "shell/threads.h"
#include "updates/update_checks.h"

namespace pellora {
namespace {

constexpr double kFallbackDelaySeconds = 6.0;

}  // namespace

shell::Result<void> setup_app(shell::AppHandle app) {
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
  options.visible = false;
  options.centered = true;
  auto main = app.create_window(std::move(options));
  if (!main) {
    return main.error();
  }
  shell::startup_mark("main window created");
  apply_window_effects(*main, is_dark_theme(app, *main));
  shell::startup_mark("window effects applied");

  auto updates = shell::start_thread({.name = "tarvik-updates", .stack_size = std::nullopt},
                                     [app] { automatic_update_checks(app); });
  if (updates) {
    updates->detach();
  } else {
    std::fprintf(stderr, "[pellora] updater: could not start the update thread: %s\n",
                 updates.error().text.c_str());
  }

  auto fallback = shell::start_thread({}, [app]() mutable { show_main_fallback(std::move(app)); });
  if (!fallback) {
    shell::fatal("could not start the main-window fallback thread: " + fallback.error().text);
  }
  fallback->detach();
  shell::startup_mark("setup done");
  return {};
}

void bring_main_forward_unless_reported(const shell::AppHandle& app) {
  const bool reported = shared_app_state(app)->auth.get().reported;
  if (!reported) {
    bring_main_to_front(app);
  }
}

void show_main_fallback(shell::AppHandle app) {
  shell::pause_thread(kFallbackDelaySeconds);
  bring_main_forward_unless_reported(app);
}

void show_main_window(const shell::AppHandle& app) {
  const AuthState auth = shared_app_state(app)->auth.get();
  // Before the first report, reported is false and "main" is chosen, whatever signed_in holds.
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
