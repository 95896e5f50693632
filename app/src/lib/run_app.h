#pragma once

namespace pellora {

// Builds the application, runs its event loop and never returns: the process ends from within
// the loop.
[[noreturn]] void run_app();

}  // namespace pellora
