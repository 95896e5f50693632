#pragma once

#include <array>
#include <string_view>

#include "shell/app.h"
#include "shell/invocation.h"

namespace pellora {

// The program's ten IPC commands; a name matches only when it is exactly one of these.
inline constexpr std::array<std::string_view, 10> kCommandNames = {
    "mac_auth_state",    "mac_open_settings",          "mac_open_in_main", "mac_signin_layout",
    "mac_open_external", "mac_active_browser_tab_url", "mac_set_theme",    "mac_print",
    "mac_print_pdf",     "mac_update_window",
};

// The IPC command handler: starts the matching command's task on the runtime and returns true,
// or returns false for any other name (the shell then answers "Command <name> not found").
// Never blocks and never replies itself.
bool dispatch_command(const shell::AppHandle& app, shell::Invocation invocation);

}  // namespace pellora
