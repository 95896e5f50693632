/*
 * Decides by window label what a close request or a system appearance change does.
 * handle_window_event sorts events by kind; the other kinds need no action. A close goes ahead
 * unless prevent_close is called on the event, so returning without touching it is the permission
 * to close.
 */
#include "windows/window_events.h"

#include "updates/update_state.h"
#include "windows/app_state.h"
#include "windows/appearance.h"

namespace pellora {
namespace {

// "update" may close unless an update is downloading, installing or restarting; a failure on
// show is cleared as it closes.
bool update_window_may_close() {
  auto slot = lock_update_state();
  if (!slot->has_value()) {
    return true;
  }
  // A failure is the only recorded phase that lets the window close; emptying the slot here keeps
  // the old failure from being found again.
  if (is_failed((*slot)->phase)) {
    slot->reset();
    return true;
  }
  return false;
}

void close_requested(const shell::Window& window, shell::WindowEvent& event) {
  const auto& label = window.label();
  if (label == "settings") {
    return;
  }
  if (label == "update") {
    if (!update_window_may_close()) {
      event.prevent_close();
    }
    return;
  }
  // "main" and "signin" are hidden, never destroyed.
  event.prevent_close();
  (void)window.hide();
}

void system_appearance_changed(const shell::AppHandle& app, const shell::Window& window,
                               shell::Appearance appearance) {
  // A stored Light or Dark preference outranks the system, so its changes are ignored.
  if (shared_app_state(app)->theme_preference.get() != ThemePreference::System) {
    return;
  }
  const auto& label = window.label();
  // "signin" asks for the same effects in light and dark.
  if (label == "signin" || label == "update") {
    return;
  }
  if (auto current = app.window_by_label(label)) {
    apply_window_effects(*current, appearance == shell::Appearance::Dark);
  }
}

}  // namespace

void handle_window_event(const shell::AppHandle& app, const shell::Window& window,
                         shell::WindowEvent& event) {
  switch (event.kind()) {
    case shell::WindowEvent::Kind::CloseRequested:
      close_requested(window, event);
      break;
    case shell::WindowEvent::Kind::ThemeChanged:
      system_appearance_changed(app, window, event.appearance());
      break;
    case shell::WindowEvent::Kind::Focused:
    case shell::WindowEvent::Kind::Unfocused:
    case shell::WindowEvent::Kind::Destroyed:
      break;
  }
}

}  // namespace pellora
