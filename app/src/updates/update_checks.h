#pragma once

#include "shell/app.h"

namespace pellora {

// Runs one update check that the user asked for, to its end, on the calling thread (an
// ordinary thread, never a runtime worker).
void manual_update_check(const shell::AppHandle& app);

// The body of the thread "tarvik-updates": runs the automatic update checks.
void automatic_update_checks(shell::AppHandle app);

}  // namespace pellora
