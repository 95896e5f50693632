/*
 * Implements two drawing-area widgets as GObject types written by hand: one paints a window
 * material, the other a flat colour. The factory functions create an instance through its
 * registered type and then write its fields directly, and the draw functions read those fields on
 * each paint. For a material, the effect and tint select the colours, the window's active state
 * picks the vivid or the backdrop one, and the window's ability to show what is behind it decides
 * whether the alpha is kept. The query functions check the type first and so accept other widgets
 * too.
 */
#include "gtk/effect_views.h"

#include <cairo.h>

#include <algorithm>

namespace shell::gtk {
namespace {

struct Colour {
  double red;
  double green;
  double blue;
  double alpha;
};

// Scales 8-bit channels to cairo's range of 0 to 1; a channel of 51 becomes 0.2.
Colour colour_of(Rgba rgba) {
  return Colour{rgba.red / 255.0, rgba.green / 255.0, rgba.blue / 255.0, rgba.alpha / 255.0};
}

// What a material looks like: its colour while vivid and while the window is in the
// background, and the highlight at its top edge. Where the window shows through, the material
// keeps the alpha; elsewhere it is drawn opaque.
struct Material {
  Colour vivid;
  Colour backdrop;
  double highlight;
};

// Only clear glass uses the tint; the two other materials have fixed colours and ignore it.
Material material_of(Effect effect, std::optional<Rgba> tint) {
  switch (effect) {
    case Effect::ClearGlass: {
      const Colour clear = tint ? colour_of(*tint) : Colour{1.0, 1.0, 1.0, 0.25};
      Colour backdrop = clear;
      // In the background the glass gets slightly denser. The default alpha of 0.25 becomes 0.33,
      // while a tint alpha of 250 (about 0.98) would pass 1 and is held there.
      backdrop.alpha = std::min(1.0, clear.alpha + 0.08);
      return Material{clear, backdrop, 0.18};
    }
    case Effect::SidebarMaterial:
      return Material{Colour{0.925, 0.925, 0.933, 0.82}, Colour{0.965, 0.965, 0.965, 0.94}, 0.10};
    case Effect::HudWindowMaterial:
      break;
  }
  return Material{Colour{0.118, 0.118, 0.125, 0.86}, Colour{0.165, 0.165, 0.165, 0.95}, 0.06};
}

}  // namespace
}  // namespace shell::gtk

// ---- the GObject types (C linkage style names, as GObject expects) -------------------------

struct ShellEffectView {
  // The parent must be the first member, since GObject treats a pointer to the instance as a
  // pointer to its parent. GObject allocates the struct without running C++ constructors or
  // destructors, so the members are plain values and has_tint with tint takes the place of an
  // optional.
  GtkDrawingArea parent;
  shell::Effect effect;
  shell::EffectState state;
  gboolean has_tint;
  shell::Rgba tint;
};
struct ShellEffectViewClass {
  GtkDrawingAreaClass parent_class;
};

struct ShellTintBox {
  // The parent comes first here for the same reason, and the fill is again a plain value.
  GtkDrawingArea parent;
  shell::Rgba fill;
};
struct ShellTintBoxClass {
  GtkDrawingAreaClass parent_class;
};

namespace {

void effect_view_class_init(gpointer klass, gpointer /*data*/);
void effect_view_init(GTypeInstance* instance, gpointer /*klass*/);
void tint_box_class_init(gpointer klass, gpointer /*data*/);
void tint_box_init(GTypeInstance* instance, gpointer /*klass*/);

// The two types, registered once, on first use (always on the main thread).
GType shell_effect_view_get_type() {
  // The type is registered under the constant that kind_of in the content views compares with, so
  // both follow one definition. GObject needs the sizes of both structs to allocate them.
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_DRAWING_AREA, g_intern_static_string(shell::gtk::kEffectViewTypeName),
      sizeof(ShellEffectViewClass), effect_view_class_init, sizeof(ShellEffectView),
      effect_view_init, static_cast<GTypeFlags>(0));
  return type;
}

GType shell_tint_box_get_type() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_DRAWING_AREA, g_intern_static_string(shell::gtk::kTintBoxTypeName),
      sizeof(ShellTintBoxClass), tint_box_class_init, sizeof(ShellTintBox), tint_box_init,
      static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

namespace {

ShellEffectView* as_effect_view(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, shell_effect_view_get_type(), ShellEffectView);
}

ShellTintBox* as_tint_box(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, shell_tint_box_get_type(), ShellTintBox);
}

bool window_is_active(GtkWidget* widget) {
  // GTK sets the backdrop flag on the widgets of a window that is not active, so there is no need
  // to look up the window.
  return (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_BACKDROP) == 0;
}

gboolean draw_effect_view(GtkWidget* widget, cairo_t* cr) {
  using namespace shell::gtk;
  ShellEffectView* view = as_effect_view(widget);
  const Material material =
      material_of(view->effect, view->has_tint != 0 ? std::optional(view->tint) : std::nullopt);
  // An effect in the Active state stays vivid in a background window; otherwise the look follows
  // the window.
  const bool vivid = view->state == shell::EffectState::Active || window_is_active(widget);
  Colour colour = vivid ? material.vivid : material.backdrop;
  // Without a see-through window the alpha would mix with nothing useful, so the colour is painted
  // solid: the sidebar's 0.82 becomes 1.
  if (!window_shows_through(gtk_widget_get_toplevel(widget))) {
    colour.alpha = 1.0;
  }
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  // The material replaces whatever the window held behind it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
  cairo_paint(cr);
  if (vivid && material.highlight > 0) {
    // The operator has to change back first, as the source operator would replace the material
    // with the sheen instead of laying it on top.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The sheen fades out over at most 160 pixels: a view 600 high is lit in its top 160, one 100
    // high over its full height. Past its end the gradient keeps its last, transparent stop, so
    // filling the whole rectangle adds nothing further down.
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, 0, 0, std::min(height, 160.0));
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, material.highlight);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0);
    cairo_set_source(cr, sheen);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);
  }
  // Returning FALSE lets other draw handlers run as well.
  return FALSE;
}

// Unlike the material, the fill is blended over what lies beneath it, so a fill with alpha 0
// leaves the layers below unchanged.
gboolean draw_tint_box(GtkWidget* widget, cairo_t* cr) {
  const shell::Rgba fill = as_tint_box(widget)->fill;
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, fill.red / 255.0, fill.green / 255.0, fill.blue / 255.0,
                        fill.alpha / 255.0);
  cairo_paint(cr);
  return FALSE;
}

void redraw_on_state_change(GtkWidget* widget, GtkStateFlags /*previous*/) {
  gtk_widget_queue_draw(widget);
}

}  // namespace

namespace {

void effect_view_class_init(gpointer klass, gpointer /*data*/) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->draw = draw_effect_view;
  // The backdrop state follows the window's active state.
  widget_class->state_flags_changed = redraw_on_state_change;
}

// Runs inside g_object_new, so new_effect_view overwrites these defaults. They give every field a
// defined value before then.
void effect_view_init(GTypeInstance* instance, gpointer /*klass*/) {
  auto* view = reinterpret_cast<ShellEffectView*>(instance);
  view->effect = shell::Effect::SidebarMaterial;
  view->state = shell::EffectState::FollowsWindowActiveState;
  view->has_tint = FALSE;
  view->tint = shell::Rgba{};
}

void tint_box_class_init(gpointer klass, gpointer /*data*/) {
  GTK_WIDGET_CLASS(klass)->draw = draw_tint_box;
}

void tint_box_init(GTypeInstance* instance, gpointer /*klass*/) {
  reinterpret_cast<ShellTintBox*>(instance)->fill = shell::Rgba{};
}

}  // namespace

namespace shell::gtk {

// An RGBA visual on the screen is not enough; the window itself must use it. The answer is
// computed at each call, and draw_effect_view asks again for each paint, so a compositor that
// starts or stops is taken into account at the next paint.
bool window_shows_through(GtkWidget* window) {
  if (window == nullptr || !gtk_widget_is_toplevel(window)) {
    return false;
  }
  GdkScreen* screen = gtk_widget_get_screen(window);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  return rgba != nullptr && gtk_widget_get_visual(window) == rgba &&
         gdk_screen_is_composited(screen) != 0;
}

GtkWidget* new_effect_view(Effect effect, EffectState state, std::optional<Rgba> tint) {
  auto* widget = GTK_WIDGET(g_object_new(shell_effect_view_get_type(), nullptr));
  ShellEffectView* view = as_effect_view(widget);
  view->effect = effect;
  view->state = state;
  view->has_tint = tint ? TRUE : FALSE;
  // The stored tint is a placeholder when none was given; drawing looks at has_tint and then
  // ignores it.
  view->tint = tint.value_or(Rgba{});
  gtk_widget_set_hexpand(widget, TRUE);
  gtk_widget_set_vexpand(widget, TRUE);
  return widget;
}

GtkWidget* new_tint_box(const TintBox& box) {
  auto* widget = GTK_WIDGET(g_object_new(shell_tint_box_get_type(), nullptr));
  as_tint_box(widget)->fill = box.fill;
  // A box without an identifier keeps GTK's default name, its type name, which describe_child
  // reads as unnamed.
  if (!box.identifier.empty()) {
    gtk_widget_set_name(widget, box.identifier.c_str());
  }
  return widget;
}

// The type check must come before the cast, because callers pass children of every kind.
std::optional<Effect> effect_of(GtkWidget* widget) {
  if (!G_TYPE_CHECK_INSTANCE_TYPE(widget, shell_effect_view_get_type())) {
    return std::nullopt;
  }
  return as_effect_view(widget)->effect;
}

std::optional<Rgba> fill_of(GtkWidget* widget) {
  if (!G_TYPE_CHECK_INSTANCE_TYPE(widget, shell_tint_box_get_type())) {
    return std::nullopt;
  }
  return as_tint_box(widget)->fill;
}

}  // namespace shell::gtk
