#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/menu.h"
#include "windows/locked.h"

namespace pellora {

// The page's report of the user's sign-in state.
struct AuthState {
  bool reported = false;   // at least one report was accepted since launch; never cleared
  bool signed_in = false;  // the last accepted report
};

// The chosen appearance. System follows the system; only Light or Dark is written after start.
enum class ThemePreference { Light, Dark, System };

// The Light and Dark check items of View > Appearance.
struct ThemeMenuItems {
  shell::MenuCheckItem light;
  shell::MenuCheckItem dark;
};

// The state the application shell shares between threads. Exactly one exists per run; each
// field has a lock of its own and no code holds two of them at once.
struct AppState {
  Locked<std::map<std::string, double>> zoom_levels;             // by window label
  Locked<std::map<std::string, std::string>> pending_downloads;  // URL -> destination path
  Locked<std::optional<ThemeMenuItems>> theme_menu_items;
  Locked<AuthState> auth;
  Locked<ThemePreference> theme_preference{ThemePreference::System};
  // The section of a settings request posted to the main thread and not yet carried out:
  // requests that come meanwhile only replace the section, so a burst raises the window once.
  Locked<std::optional<std::optional<std::string>>> pending_settings_section;
  // Whether the navigation hook is installed: navigation decisions follow the frame kind the
  // shell reports only once it is (navigation_handlers.h). Set once, never cleared.
  Locked<bool> navigation_hook_installed{false};
};

// The one AppState of the running application (a missing state ends the process).
inline std::shared_ptr<AppState> shared_app_state(const shell::AppHandle& app) {
  return app.state<AppState>();
}

}  // namespace pellora
