#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/dialog.h"

namespace pellora {

// The maker's notice shown under the version.
inline constexpr std::string_view kAboutNotice = "\u00a9 2026 Tarvik";
// The first line of the credits; the second is the service host, linking to the service.
inline constexpr std::string_view kAboutCreditsLine = "Powered by Tarvik\n";

// The attributes of one run of the credits: right-aligned, in the small system font; without
// a link in the label colour, with one linking to `link` (kept only when it parses as an
// address; the run then shows in the platform's link colour). Nothing when the attributes
// cannot be made.
std::optional<shell::TextAttributes> about_credits_attributes(std::optional<std::string> link);

// What the about panel shows: the name, the version from the application context, the
// maker's notice and the credits: the credits line, then the service host linking to the
// service origin. Nothing when the credits' attributes cannot be made.
std::optional<shell::AboutPanel> about_panel_options(const shell::AppHandle& app);

// Shows the standard about panel; nothing off the main thread or when the panel cannot show.
void show_about_panel(const shell::AppHandle& app);

}  // namespace pellora
