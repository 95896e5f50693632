#pragma once

#include <string_view>

#include "shell/app.h"
#include "shell/dialog.h"

namespace pellora {

// The maker's notice shown under the version.
inline constexpr std::string_view kAboutNotice = "\u00a9 2026 Tarvik";
// The first line of the credits; the second is the service host, linking to the service.
inline constexpr std::string_view kAboutCreditsLine = "Powered by Tarvik\n";

// What the about panel shows: the name, the version from the application context, the
// maker's notice and the credits with the link to the service origin.
shell::AboutPanel about_panel_options(const shell::AppHandle& app);

// Shows the standard about panel; nothing off the main thread or when the panel cannot show.
void show_about_panel(const shell::AppHandle& app);

}  // namespace pellora
