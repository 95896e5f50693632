#pragma once

#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/invocation.h"
#include "shell/window.h"

namespace pellora {

// The page reports the sign-in state; decides which window the user sees. The report is
// checked on the calling thread; it is stored and the windows change in one task on the main
// thread, which then answers `invocation` (null), so a worker never waits for the main loop
// and the stored state always belongs to the windows the user sees.
void mac_auth_state(const shell::AppHandle& app, const shell::Window& caller, bool signed_in,
                    std::optional<std::string> path, shell::Invocation invocation);

// The windows the user sees after the report of window `label`: signed out, "settings" goes,
// "main" hides and "signin" opens; signed in, "signin" goes and "main" comes forward, loading
// `path` (or the dashboard) when the report came from "signin". Main thread.
void show_windows_for_auth_state(const shell::AppHandle& app, const std::string& label,
                                 bool signed_in, const std::optional<std::string>& path);

// A page opens the settings window, optionally on a section (opened on the main thread).
void mac_open_settings(const shell::AppHandle& app, const shell::Window& caller,
                       std::optional<std::string> section);

// The settings page sends "main" to a service page.
void mac_open_in_main(const shell::AppHandle& app, const shell::Window& caller,
                      const std::string& path);

}  // namespace pellora
