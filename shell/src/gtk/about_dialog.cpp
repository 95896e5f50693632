/*
 * Builds the GTK about dialog from an AboutPanel and keeps at most one open. Rich credit runs
 * become Pango markup in a label added to the content area; without runs, the plain credits fill
 * the dialog's own comments and website fields. The dialog is centred on the window in front when
 * there is one. A static pointer to the open dialog links one call to the next: it is set once the
 * dialog is built and cleared by the destroy handler, so calls belong on the GTK main thread.
 */
#include "gtk/about_dialog.h"

#include <gtk/gtk.h>

#include <cstring>
#include <optional>

#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

// GLib returns a newly allocated string, which the holder releases after the copy is made. Quotes
// are escaped as well as angle brackets and ampersands, so the result also fits inside a quoted
// attribute.
std::string escaped(const std::string& text) {
  GCharPtr markup(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return std::string(markup.get());
}

GtkJustification justification(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::Left:
      return GTK_JUSTIFY_LEFT;
    case TextAlignment::Center:
      return GTK_JUSTIFY_CENTER;
    case TextAlignment::Right:
      // Right leaves the switch and shares the final return, which also gives the function a value
      // on every path.
      break;
  }
  return GTK_JUSTIFY_RIGHT;
}

float horizontal_position(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::Left:
      return 0.0F;
    case TextAlignment::Center:
      return 0.5F;
    case TextAlignment::Right:
      break;
  }
  return 1.0F;
}

// `runs` must not be empty, because the first run is read for the alignment; the caller checks
// this. The label is returned floating, and the box it is packed into takes ownership.
GtkWidget* credits_label(const std::vector<TextRun>& runs) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_widget_set_name(label, "about-credits");
  gtk_label_set_markup(GTK_LABEL(label), runs_markup(runs).c_str());
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  // Alignment belongs to the whole label, so only the first run's counts. Justification arranges
  // the lines of a multi-line text against each other, while xalign places the text within the
  // label's width; both are needed for short and long credits to line up alike.
  if (const auto& alignment = runs.front().attributes.alignment) {
    gtk_label_set_justify(GTK_LABEL(label), justification(*alignment));
    gtk_label_set_xalign(GTK_LABEL(label), horizontal_position(*alignment));
  }
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  gtk_widget_set_margin_bottom(label, 6);
  // A label shows the theme's label colour by itself; a run that asks for it needs no more.
  return label;
}

// The application's icon as the logo, or nothing without one.
GObjectPtr<GdkPixbuf> logo_pixbuf(const std::optional<RgbaImage>& icon) {
  // The pixels are four bytes each, so a 16 by 16 icon needs at least 1024 bytes. A shorter buffer
  // is refused here because the row copies below would read past its end. Widening the width first
  // keeps the product out of 32-bit arithmetic.
  if (!icon || icon->width == 0 || icon->height == 0 ||
      icon->pixels.size() < static_cast<std::size_t>(icon->width) * icon->height * 4) {
    return GObjectPtr<GdkPixbuf>();
  }
  GObjectPtr<GdkPixbuf> image(gdk_pixbuf_new(
      GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width), static_cast<int>(icon->height)));
  // GdkPixbuf returns null when it cannot allocate the image; the caller then treats the icon as
  // absent.
  if (!image) {
    return image;
  }
  // The pixbuf may pad its rows, so its stride can exceed the source's packed row size. Copying
  // row by row keeps the two offsets apart.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(image.get()));
  guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  const std::size_t row_bytes = static_cast<std::size_t>(icon->width) * 4;
  for (std::uint32_t row = 0; row < icon->height; ++row) {
    std::memcpy(pixels + row * stride, icon->pixels.data() + row * row_bytes, row_bytes);
  }
  // Shown at the size of a dialog logo.
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_scale_simple(image.get(), 64, 64, GDK_INTERP_BILINEAR));
}

// The window in front: the application's focused one, else the one focused last that is shown.
GtkWindow* front_window() {
  GApplication* application = g_application_get_default();
  if (application == nullptr || !GTK_IS_APPLICATION(application)) {
    return nullptr;
  }
  // The list belongs to the application and must not be freed here. GTK keeps the most recently
  // focused window first, so the first visible entry is the fallback, while an active window
  // further along still wins.
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(application));
  GtkWindow* shown = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = static_cast<GtkWindow*>(item->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) == 0) {
      continue;
    }
    if (gtk_window_is_active(window) != 0) {
      return window;
    }
    if (shown == nullptr) {
      shown = window;
    }
  }
  return shown;
}

}  // namespace

// Wraps from the inside out: escaped text, then the link, then the small font. Escaping has to
// come first, or the tags added here would be escaped too and shown as text.
std::string runs_markup(const std::vector<TextRun>& runs) {
  std::string markup;
  for (const TextRun& run : runs) {
    std::string piece = escaped(run.text);
    if (run.attributes.link) {
      piece = "<a href=\"" + escaped(*run.attributes.link) + "\">" + piece + "</a>";
    }
    if (run.attributes.small_system_font) {
      piece = "<small>" + piece + "</small>";
    }
    markup += piece;
  }
  return markup;
}

void present_about_dialog(const AboutPanel& panel) {
  // One panel at a time: a second choice brings the open one forward.
  static GtkWidget* open_panel = nullptr;
  if (open_panel != nullptr) {
    gtk_window_present(GTK_WINDOW(open_panel));
    return;
  }
  GtkWidget* about = gtk_about_dialog_new();
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
  gtk_about_dialog_set_program_name(dialog, panel.name.c_str());
  gtk_about_dialog_set_version(dialog, panel.version.c_str());
  gtk_about_dialog_set_copyright(dialog, panel.copyright.c_str());
  if (GObjectPtr<GdkPixbuf> logo = logo_pixbuf(panel.icon)) {
    gtk_about_dialog_set_logo(dialog, logo.get());
  } else {
    gtk_about_dialog_set_logo_icon_name(dialog, nullptr);
  }
  // The two forms of credits exclude each other: when there are runs, the plain text and its link
  // are not used.
  if (!panel.credit_runs.empty()) {
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(about));
    GtkWidget* label = credits_label(panel.credit_runs);
    gtk_box_pack_end(GTK_BOX(area), label, FALSE, FALSE, 0);
    // The label needs its own show call, since the dialog is presented without showing every
    // child.
    gtk_widget_show(label);
  } else {
    gtk_about_dialog_set_comments(dialog, panel.credits.c_str());
    if (panel.credits_link_url) {
      gtk_about_dialog_set_website(dialog, panel.credits_link_url->c_str());
      // Without a link text the address itself serves as the label.
      gtk_about_dialog_set_website_label(
          dialog, panel.credits_link_text.value_or(*panel.credits_link_url).c_str());
    }
  }
  // The new dialog is not visible yet, so the search cannot pick it as its own parent.
  if (GtkWindow* front = front_window()) {
    gtk_window_set_transient_for(GTK_WINDOW(about), front);
    gtk_window_set_position(GTK_WINDOW(about), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(about), GTK_WIN_POS_CENTER);
  }
  open_panel = about;
  // However the dialog goes away, the pointer is cleared, so the next call builds a new dialog
  // instead of presenting a destroyed widget.
  connect_signal(
      about, "destroy", +[](GtkWidget* /*gone*/, gpointer /*unused*/) { open_panel = nullptr; },
      nullptr);
  // A response does not destroy a GtkDialog by itself. Destroying it here also runs the handler
  // above.
  connect_signal(
      about, "response",
      +[](GtkDialog* shown, int /*response*/, gpointer /*unused*/) {
        gtk_widget_destroy(GTK_WIDGET(shown));
      },
      nullptr);
  // Only what the dialog itself shows: showing every child would show the empty credits and
  // licence pages with their buttons.
  gtk_window_present(GTK_WINDOW(about));
}

}  // namespace shell::gtk
