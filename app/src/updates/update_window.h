#pragma once

#include "shell/app.h"
#include "shell/geometry.h"
#include "shell/result.h"
#include "shell/window.h"
#include "shell/window_options.h"
#include "updates/update_navigation.h"

namespace pellora {

// The inner size of "update" while an update downloads, installs or restarts.
inline constexpr shell::Size kUpdateWindowSize{440, 190};

// The description of "update": the built-in page "update.html", titled "Updating Pellora",
// 440 x 190, neither resizable, minimisable, maximisable nor closable, focused, dark, opaque
// #1c1c1e, centred, with the handlers of update_navigation.h. Nothing is created yet.
shell::WindowOptions update_window_options(const shell::AppHandle& app);

// Shows the progress window for an update that starts. When "update" is open it is put back to
// its progress size and made unclosable again, then shown and focused (each failure ignored; it
// is not moved); otherwise it is built from update_window_options. The error is the shell's
// when building fails. Any thread (off the main thread building waits for the main loop).
shell::Result<shell::Window> open_update_window(const shell::AppHandle& app);

}  // namespace pellora
