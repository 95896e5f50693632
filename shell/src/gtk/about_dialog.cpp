#include "gtk/about_dialog.h"

#include <gtk/gtk.h>

#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

// The result is used both between tags and inside a quoted attribute, so quotes have to be escaped
// as well as angle brackets and ampersands. One raw ampersand in a run would make Pango reject the
// markup of the whole label.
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
      break;
  }
  return GTK_JUSTIFY_RIGHT;
}

// Places the text block within the label's width, 0 being the left edge and 1 the right.
// Justification only aligns the lines with each other, so credits_label sets both.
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

// Needs at least one run, because it reads the front one; present_about_dialog calls it only for a
// non-empty list.
GtkWidget* credits_label(const std::vector<TextRun>& runs) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_widget_set_name(label, "about-credits");
  gtk_label_set_markup(GTK_LABEL(label), runs_markup(runs).c_str());
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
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

}  // namespace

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
  GtkWidget* about = gtk_about_dialog_new();
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
  gtk_about_dialog_set_program_name(dialog, panel.name.c_str());
  gtk_about_dialog_set_version(dialog, panel.version.c_str());
  gtk_about_dialog_set_copyright(dialog, panel.copyright.c_str());
  if (!panel.credit_runs.empty()) {
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(about));
    GtkWidget* label = credits_label(panel.credit_runs);
    gtk_box_pack_end(GTK_BOX(area), label, FALSE, FALSE, 0);
  } else {
    gtk_about_dialog_set_comments(dialog, panel.credits.c_str());
    if (panel.credits_link_url) {
      gtk_about_dialog_set_website(dialog, panel.credits_link_url->c_str());
      // Without a link text the URL serves as its own label.
      gtk_about_dialog_set_website_label(
          dialog, panel.credits_link_text.value_or(*panel.credits_link_url).c_str());
    }
  }
  // A response arrives for closing the window as well as for a button, so both ways end in the
  // destroy call.
  connect_signal(
      about, "response",
      +[](GtkDialog* shown, int /*response*/, gpointer /*unused*/) {
        gtk_widget_destroy(GTK_WIDGET(shown));
      },
      nullptr);
  gtk_widget_show_all(about);
}

}  // namespace shell::gtk
