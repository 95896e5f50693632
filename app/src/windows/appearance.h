#pragma once

#include "shell/app.h"
#include "shell/events.h"
#include "shell/native_window.h"
#include "shell/window.h"

namespace pellora {

// Stores Light or Dark as the preference and applies it to the application, the windows and
// the Appearance check marks. Returns whether the preference changed.
bool apply_theme(const shell::AppHandle& app, bool dark);

// The translucent background of a window, for the light or dark appearance.
void apply_window_effects(const shell::Window& window, bool dark);

// Posts to the main thread: the window takes the dark appearance, whatever the preference.
void force_dark_appearance(const shell::Window& window);

// Main thread: removes the window's earlier tint boxes and puts one above its first effect
// view; nothing when it has no effect view.
void add_vibrancy_tint(shell::NativeWindow& native);

// Whether `window` should look dark now: the preference, or with System the window's own
// appearance.
bool is_dark_theme(const shell::AppHandle& app, const shell::Window& window);

}  // namespace pellora
