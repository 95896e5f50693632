#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "pellora/app_config.h"
#include "shell/app.h"
#include "shell/window.h"
#include "shell/window_options.h"

namespace pellora {

// The user agent every service window sends: this text followed by the program's version.
inline constexpr std::string_view kUserAgentBeforeVersion =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "PelloraMac/";

namespace detail {
inline constexpr auto kUserAgentText = [] {
  std::array<char, kUserAgentBeforeVersion.size() + config::kVersion.size()> text{};
  auto end =
      std::copy(kUserAgentBeforeVersion.begin(), kUserAgentBeforeVersion.end(), text.begin());
  std::copy(config::kVersion.begin(), config::kVersion.end(), end);
  return text;
}();
}  // namespace detail

inline constexpr std::string_view kUserAgent{detail::kUserAgentText.data(),
                                             detail::kUserAgentText.size()};

// The one description of a service window: user agent, link-click script, transparency,
// overlay title bar, hidden title, window-button position and the four navigation handlers.
// Nothing is created yet.
shell::WindowOptions app_window_builder(const shell::AppHandle& app, std::string label,
                                        shell::WindowUrl start);

// Un-minimise, show, focus, in this order; an error of one step does not stop the next.
void bring_to_front(const shell::Window& window);
// bring_to_front for "main" when it exists.
void bring_main_to_front(const shell::AppHandle& app);
// Destroys "signin" (no close request) when it exists.
void destroy_signin_window(const shell::AppHandle& app);

// Opens "signin" on the service's sign-in page, or brings the open one forward. Failures are
// written to standard error. Any thread.
void open_signin_window(const shell::AppHandle& app);

// The settings section to open: 1 to 32 bytes of a-z and "-", else "profile".
std::string settings_section_or_default(const std::optional<std::string>& section);

// Opens "settings" on a section, or brings the open one forward and switches its section.
// Nothing while signed out. Main thread.
void open_settings_window(const shell::AppHandle& app, const std::optional<std::string>& section);

}  // namespace pellora
