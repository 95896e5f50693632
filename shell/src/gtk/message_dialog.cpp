/*
 * Builds a GTK message dialog, shows it and returns at once. The caller's callback travels as heap
 * data on the response signal, whose handler closes the dialog and then reports the answer.
 */
#include "gtk/message_dialog.h"

#include <memory>
#include <utility>

#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

constexpr int kFirst = 1;
constexpr int kSecond = 2;

struct Pending {
  std::function<void(bool)> on_answer;
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  // Takes back ownership of the data allocated in present_message_dialog(), so it is freed when
  // this handler returns.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (pending->on_answer) {
    // Closing the dialog gives a negative GTK response, which counts as false just like kSecond.
    pending->on_answer(response == kFirst);
  }
}

}  // namespace

void present_message_dialog(const MessageDialogSpec& spec, std::function<void(bool)> on_answer) {
  // The "%s" format keeps percent signs in the title literal.
  GtkWidget* dialog = gtk_message_dialog_new(
      spec.parent, spec.parent != nullptr ? GTK_DIALOG_DESTROY_WITH_PARENT : GTK_DIALOG_MODAL,
      spec.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      spec.title.c_str());
  if (!spec.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             spec.message.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  if (spec.first_button && spec.second_button) {
    // GTK lays buttons out in the order added, so the first button ends up last in the row.
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.second_button->c_str(), kSecond);
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.first_button->c_str(), kFirst);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.first_button ? spec.first_button->c_str() : "OK",
                          kFirst);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kFirst);
  auto* pending = new Pending{std::move(on_answer)};
  connect_signal(dialog, "response", &on_response, pending);
  gtk_widget_show_all(dialog);
}

}  // namespace shell::gtk
