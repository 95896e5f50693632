#pragma once

#include "shell/app.h"
#include "shell/events.h"
#include "shell/result.h"
#include "updates/update_service.h"

namespace pellora {

// Runs once on the main thread when the loop is ready: menu bar, the hidden window "main",
// its effects, the automatic update checks and the 6-second fallback timer.
shell::Result<void> setup_app(shell::AppHandle app);
// The same with the automatic update checks on `update_platform` (setup_app: the system's).
shell::Result<void> setup_app_with(shell::AppHandle app, UpdatePlatform update_platform);

// The sign-in window when the page reported signed out, else "main" forward.
void show_main_window(const shell::AppHandle& app);

// The fallback: a timer on the main loop that, 6 seconds from now, brings "main" forward unless
// the page has reported by then.
void start_main_fallback(const shell::AppHandle& app);

// The fallback's one action: "main" forward unless the page has reported its sign-in state.
void bring_main_forward_unless_reported(const shell::AppHandle& app);

// Reopen shows the main window; every other run event is ignored.
void handle_run_event(const shell::AppHandle& app, const shell::RunEvent& event);

}  // namespace pellora
