#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "shell/geometry.h"

namespace shell::gtk {

// One window's own light or dark look. GTK 3 keeps one theme preference per application, so
// a window forced to an appearance gets the matching variant of the current theme as a style
// provider on each of its own widgets (a style context's providers do not reach a widget's
// children), and its web view a user style sheet that sets the page's default colour scheme.
// The page's prefers-color-scheme query keeps following the application's preference: the
// engine offers no per-view setting for it.
class WindowTheme {
 public:
  WindowTheme() = default;
  ~WindowTheme();
  WindowTheme(const WindowTheme&) = delete;
  WindowTheme& operator=(const WindowTheme&) = delete;

  // Forces `window`'s widgets and `view`'s page default to `appearance`, or lets them follow
  // the application again (nothing).
  void apply(GtkWidget* window, WebKitWebView* view, std::optional<Appearance> appearance);
  // Gives widgets made since the last `apply` (header bar buttons) the forced look.
  void refresh(GtkWidget* window);

 private:
  void detach(GtkWidget* window, WebKitWebView* view);

  GtkCssProvider* provider_ = nullptr;  // the theme variant now on the window's widgets
  WebKitUserStyleSheet* sheet_ = nullptr;
};

}  // namespace shell::gtk
