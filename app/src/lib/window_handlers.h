#pragma once

#include "shell/app.h"
#include "shell/window_options.h"

namespace pellora {

// Installs the navigation, new-window, page-load and download handlers of a service window,
// each holding its own copy of the application handle (the new-window handler also the label).
void install_window_handlers(const shell::AppHandle& app, shell::WindowOptions& options);

}  // namespace pellora
