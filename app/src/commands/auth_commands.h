#pragma once

#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/window.h"

namespace pellora {

// The page reports the sign-in state; decides which window the user sees.
void mac_auth_state(const shell::AppHandle& app, const shell::Window& caller, bool signed_in,
                    const std::optional<std::string>& path);

// A page opens the settings window, optionally on a section (opened on the main thread).
void mac_open_settings(const shell::AppHandle& app, const shell::Window& caller,
                       std::optional<std::string> section);

// The settings page sends "main" to a service page.
void mac_open_in_main(const shell::AppHandle& app, const shell::Window& caller,
                      const std::string& path);

}  // namespace pellora
