#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/geometry.h"
#include "shell/native_window.h"

namespace shell::gtk {

// The widgets a window's content view holds besides its web view. Their GType names tell
// their kind when the content view's children are walked: "ShellEffectView" draws a
// translucent material, "ShellTintBox" fills itself with one colour.
inline constexpr const char* kEffectViewTypeName = "ShellEffectView";
inline constexpr const char* kTintBoxTypeName = "ShellTintBox";

// Whether `window` can show what lies behind it: it has an RGBA visual and the screen has a
// compositing manager. Only then is the clear glass effect offered; without it the desktop
// would show black behind the glass.
[[nodiscard]] bool window_shows_through(GtkWidget* window);

// A new (floating) effect view drawing `effect`, with the tint for glass.
GtkWidget* new_effect_view(Effect effect, EffectState state, std::optional<Rgba> tint);
// A new (floating) tint box filled with `fill`, named `identifier`.
GtkWidget* new_tint_box(const TintBox& box);

// For a widget made by the two functions above: what it draws or fills with.
[[nodiscard]] std::optional<Effect> effect_of(GtkWidget* widget);
[[nodiscard]] std::optional<Rgba> fill_of(GtkWidget* widget);

}  // namespace shell::gtk
