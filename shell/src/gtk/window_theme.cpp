/*
 * Gives one window a light or dark look of its own, whatever the screen's theme says. The GTK side
 * is a theme provider added to the style context of each widget in the window; the page side is a
 * user style sheet in the view's content manager. Applying a look first removes the previous one,
 * so at most one provider and one sheet are held at a time.
 */
#include "gtk/window_theme.h"

#include <string>

#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

// Just above the screen's theme, which GtkSettings installs at the settings' priority, and
// below the application's own styles.
constexpr guint kPriority = GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1;

// A provider added to a style context affects that widget alone, not its children, so the whole
// tree has to be visited. The parent comes first, then its children, including a container's
// internal ones.
void each_widget(GtkWidget* widget, void (*visit)(GtkWidget*, gpointer), gpointer data) {
  visit(widget, data);
  if (GTK_IS_CONTAINER(widget)) {
    struct Walk {
      void (*visit)(GtkWidget*, gpointer);
      gpointer data;
    } walk{visit, data};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer walking) {
          auto* w = static_cast<Walk*>(walking);
          each_widget(child, w->visit, w->data);
        },
        &walk);
  }
}

void add_provider(GtkWidget* widget, gpointer provider) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 kPriority);
}

void remove_provider(GtkWidget* widget, gpointer provider) {
  gtk_style_context_remove_provider(gtk_widget_get_style_context(widget),
                                    GTK_STYLE_PROVIDER(provider));
}

std::string current_theme_name(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  GCharPtr owned(name);
  // The text is copied before `owned` frees it. A missing or empty setting falls back to
  // "Adwaita".
  return name != nullptr && *name != '\0' ? std::string(name) : std::string("Adwaita");
}

}  // namespace

// Drops only the references held here; taking the look off a living window is the work of
// detach().
WindowTheme::~WindowTheme() {
  if (provider_ != nullptr) {
    g_object_unref(provider_);
  }
  if (sheet_ != nullptr) {
    webkit_user_style_sheet_unref(sheet_);
  }
}

void WindowTheme::detach(GtkWidget* window, WebKitWebView* view) {
  if (provider_ != nullptr) {
    // The widgets must let go of the provider while the pointer is still held. `view` has to be
    // the one given to apply(), since its manager holds the sheet.
    each_widget(window, remove_provider, provider_);
    g_object_unref(provider_);
    provider_ = nullptr;
  }
  if (sheet_ != nullptr) {
    webkit_user_content_manager_remove_style_sheet(webkit_web_view_get_user_content_manager(view),
                                                   sheet_);
    webkit_user_style_sheet_unref(sheet_);
    sheet_ = nullptr;
  }
}

void WindowTheme::apply(GtkWidget* window, WebKitWebView* view,
                        std::optional<Appearance> appearance) {
  detach(window, view);
  // No appearance means following the screen's theme again, which the detach above has already
  // restored.
  if (!appearance) {
    return;
  }
  const bool dark = *appearance == Appearance::Dark;
  // The theme's own variant; GTK owns the named provider, so the window keeps a reference.
  GtkCssProvider* named =
      gtk_css_provider_get_named(current_theme_name(window).c_str(), dark ? "dark" : nullptr);
  if (named != nullptr) {
    provider_ = GTK_CSS_PROVIDER(g_object_ref(named));
    each_widget(window, add_provider, provider_);
  }
  // At user level the page's own styles can still override the color scheme. The two null lists
  // leave the sheet unrestricted by address.
  sheet_ = webkit_user_style_sheet_new(
      dark ? ":root { color-scheme: dark; }" : ":root { color-scheme: light; }",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view),
                                              sheet_);
}

// Widgets added since apply() lack the provider, and this walk reaches them. The sheet needs no
// such step because it belongs to the content manager, not to widgets.
void WindowTheme::refresh(GtkWidget* window) {
  if (provider_ != nullptr) {
    // Adding a provider a context already has only moves it; nothing is doubled.
    each_widget(window, remove_provider, provider_);
    each_widget(window, add_provider, provider_);
  }
}

}  // namespace shell::gtk
