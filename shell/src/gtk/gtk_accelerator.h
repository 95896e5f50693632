#pragma once

#include <optional>
#include <string>

namespace shell::gtk {

// A shortcut as GTK reads it. "Command" is GTK's primary modifier (Control here); the portable
// "Control" modifier becomes Super, so that a Control+Command shortcut stays distinct from the
// Command one (Control+Command+S must not collide with Command+S).
struct GtkShortcut {
  bool command = false;
  bool shift = false;
  bool alt = false;
  bool control = false;
  char key = 0;  // a lower-case letter, a digit or one of , . [ ] = - / ; ' ` \ .
};

// The GTK accelerator text ("<Primary><Shift>n"), or nothing for a key GTK cannot name.
std::optional<std::string> gtk_accelerator_text(const GtkShortcut& shortcut);

}  // namespace shell::gtk
