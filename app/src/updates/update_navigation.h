#pragma once

#include <string_view>

#include "shell/window.h"
#include "shell/window_options.h"

namespace pellora {

// The navigation handler of "update": only addresses of the app page scheme and "about" may
// load there (the scheme as the URL parser writes it, compared exactly); everything else is
// refused and nothing opens. Pure.
bool allow_update_navigation(std::string_view url);
// The new-window handler of "update": every request is refused and nothing opens.
void deny_update_new_window(std::string_view url);

// The two handlers in the window shell's form, as "update" installs them.
bool update_navigation_entry(const shell::Window& window, const shell::NavigationRequest& request);
void update_new_window_entry(const shell::Window& window, const shell::NewWindowRequest& request);

}  // namespace pellora
