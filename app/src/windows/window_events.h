#pragma once

#include "shell/app.h"
#include "shell/events.h"
#include "shell/window.h"

namespace pellora {

// Close requests and system appearance changes.
void handle_window_event(const shell::AppHandle& app, const shell::Window& window,
                         shell::WindowEvent& event);

}  // namespace pellora
