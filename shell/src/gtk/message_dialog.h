#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace shell::gtk {

struct MessageDialogSpec {
  std::string title;
  std::string message;
  bool warning = false;
  // Two labelled buttons (first, second); without them the dialog has one OK button.
  std::optional<std::string> first_button;
  std::optional<std::string> second_button;
  GtkWindow* parent = nullptr;
};

// Shows a message dialog without waiting (main thread). `on_answer` gets true when the first
// (or the only) button was pressed and false for the second button or a dismissal.
void present_message_dialog(const MessageDialogSpec& spec, std::function<void(bool)> on_answer);

}  // namespace shell::gtk
