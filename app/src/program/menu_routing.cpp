/*
 * Carries out the menu's actions. route_menu_event turns an item id into a MenuAction, which is
 * the index of a row in kMenuHandlers, and that row calls the helper for the action. Some helpers
 * act on the application as a whole, others on the window labelled "main" or on the one
 * menu_target_window picks. The zoom gate travels along as a function and is called only by the
 * zoom rows; handle_menu_event supplies the default one.
 */
#include "program/menu_routing.h"

#include <array>
#include <cstddef>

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
  // Signed out, the command is dropped rather than kept: the sign-in window opens and the id goes
  // no further.
  if (!is_signed_in(app)) {
    open_signin_window(app);
    return;
  }
  if (auto main = app.window_by_label("main")) {
    bring_to_front(*main);
    send_page_command(*main, id);
  }
}

// The check gets a thread of its own so that the menu handler returns without waiting for it. The
// lambda copies the app handle because the thread can outlive the caller's reference.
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
  // Sent whatever apply_theme returned, since its result is discarded.
  broadcast_page_command(app, dark ? "theme-dark" : "theme-light");
}

void toggle_theme(const shell::AppHandle& app) {
  const auto preference = shared_app_state(app)->theme_preference.get();
  bool currently_dark = false;  // undetermined counts as light, so the toggle goes dark
  // System names neither light nor dark, so the main window's current appearance decides: if that
  // is dark, the toggle picks light. A missing window or a failed query leaves the value false.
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

// Reload, back, forward and the zoom ids act on the target window; without one, nothing.
void reload_target(const shell::AppHandle& app) {
  if (const auto target = menu_target_window(app)) {
    (void)target->reload();
  }
}

void run_in_target(const shell::AppHandle& app, const char* script) {
  if (const auto target = menu_target_window(app)) {
    (void)target->run_script(script);
  }
}

void zoom_target(const shell::AppHandle& app, const ZoomGate& zoom_gate, ZoomStep step) {
  if (const auto target = menu_target_window(app)) {
    // The gate is asked afresh for each zoom, and only once there is a window to act on.
    const ZoomContext context{zoom_gate(), app, *target};
    if (step == ZoomStep::Out) {
      zoom_out_webview(context);
    } else {
      zoom_webview(context, step);
    }
  }
}

void open_settings_or_sign_in(const shell::AppHandle& app) {
  if (is_signed_in(app)) {
    open_settings_window(app, std::nullopt);
  } else {
    open_signin_window(app);
  }
}

// What each menu action does, one row per action in the order of MenuAction. The menu table
// gives every item its action, so an id reaches exactly the handler its item names.
using MenuHandler = void (*)(const shell::AppHandle& app, const std::string& id,
                             const ZoomGate& zoom_gate);
// Dispatch uses only the position of a row; its action is there so that the order can be checked.
struct MenuHandlerRow {
  MenuAction action;
  MenuHandler handle;
};
using A = MenuAction;
using App = const shell::AppHandle&;
using Id = const std::string&;
using Gate = const ZoomGate&;
// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// built at compile time.
constexpr std::array<MenuHandlerRow, kMenuActionCount> kMenuHandlers{{
    {A::PageCommand, [](App app, Id id, Gate) { route_page_command(app, id); }},
    {A::About, [](App app, Id, Gate) { show_about_panel(app); }},
    {A::CheckUpdates, [](App app, Id, Gate) { start_manual_update_check(app); }},
    {A::Settings, [](App app, Id, Gate) { open_settings_or_sign_in(app); }},
    {A::ShowMain, [](App app, Id, Gate) { show_main_window(app); }},
    {A::ThemeLight, [](App app, Id, Gate) { choose_theme(app, false); }},
    {A::ThemeDark, [](App app, Id, Gate) { choose_theme(app, true); }},
    {A::ThemeToggle, [](App app, Id, Gate) { toggle_theme(app); }},
    {A::Reload, [](App app, Id, Gate) { reload_target(app); }},
    {A::Back, [](App app, Id, Gate) { run_in_target(app, "history.back()"); }},
    {A::Forward, [](App app, Id, Gate) { run_in_target(app, "history.forward()"); }},
    {A::ZoomReset, [](App app, Id, Gate gate) { zoom_target(app, gate, ZoomStep::Reset); }},
    {A::ZoomIn, [](App app, Id, Gate gate) { zoom_target(app, gate, ZoomStep::In); }},
    {A::ZoomOut, [](App app, Id, Gate gate) { zoom_target(app, gate, ZoomStep::Out); }},
}};

// Row i must carry the action numbered i, because dispatch indexes by that number. Swapping the
// Back and Forward rows, say, stops the build, and so does leaving one out, which puts an empty
// row with a null handler at the end.
constexpr bool handlers_in_action_order() {
  for (std::size_t i = 0; i < kMenuHandlers.size(); ++i) {
    if (kMenuHandlers[i].action != static_cast<MenuAction>(i) ||
        kMenuHandlers[i].handle == nullptr) {
      return false;
    }
  }
  return true;
}
static_assert(handlers_in_action_order(),
              "one handler per menu action, in the order of MenuAction");

}  // namespace

bool system_offers_page_zoom() {
  return true;
}

// The first window that reports focus wins, and one whose focus query fails counts as unfocused.
// The result is empty only when there is no "main" window to fall back on either.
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
  // The index is not checked here, so menu_action must return one of the kMenuActionCount actions
  // for every id. Reload, for example, is row 8.
  kMenuHandlers[static_cast<std::size_t>(menu_action(id))].handle(app, id, zoom_gate);
}

void handle_menu_event(const shell::AppHandle& app, const std::string& id) {
  route_menu_event(app, id, system_offers_page_zoom);
}

}  // namespace pellora
