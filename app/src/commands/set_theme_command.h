#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/result.h"
#include "shell/window.h"

namespace pellora {

// The body of the page command that chooses an appearance: "light" or "dark" (exactly) is
// applied, and when the preference changed every window but the caller receives the theme's
// page command; any other text changes nothing. The reply is null and does not wait for the
// choice to be applied, which happens in a task posted to the main thread. Any thread.
shell::Result<nlohmann::json> set_theme_command(const shell::AppHandle& app,
                                                const shell::Window& caller,
                                                const std::string& theme);

}  // namespace pellora
