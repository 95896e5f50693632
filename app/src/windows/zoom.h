#pragma once

#include "shell/app.h"
#include "shell/window.h"
#include "windows/zoom_steps.h"

namespace pellora {

// What a zoom step needs: whether the system offers page zoom, the application (for the
// stored factors) and the window whose page is zoomed.
struct ZoomContext {
  bool zoom_available;
  const shell::AppHandle& app;
  const shell::Window& target;
};

// One zoom step on the target's page: the stored factor of its label (1.0 when none) moves
// one step, is stored and applied. Nothing at all when the system offers no page zoom.
void zoom_webview(const ZoomContext& context, ZoomStep step);

// The "zoom_out" step.
void zoom_out_webview(const ZoomContext& context);

}  // namespace pellora
