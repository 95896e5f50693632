#pragma once

#include "shell/app.h"

namespace pellora {

// The application as run_app assembles it: the four services in order, the one AppState and
// the program's handlers. Tests build the same application around the in-memory shell.
shell::AppBuilder make_app_builder();

// Builds the application, runs its event loop and never returns: the process ends from within
// the loop.
[[noreturn]] void run_app();

}  // namespace pellora
