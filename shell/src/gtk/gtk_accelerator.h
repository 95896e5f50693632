#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The name of the key that Shift turns `key` into on a keyboard ("parenright" for 0 on most
// layouts), or nothing when Shift leaves it alone or the keyboard has no such key.
using ShiftedKeyName = std::function<std::optional<std::string>(char key)>;

// Every accelerator text that must fire the shortcut, the one shown in menus first. With Shift
// held, a key press carries the shifted key, not the key printed in the shortcut: a shortcut
// with Shift and a digit or punctuation key also binds the shifted key.
std::vector<std::string> gtk_accelerator_texts(const GtkShortcut& shortcut,
                                               const ShiftedKeyName& shifted_key_name);

// `ShiftedKeyName` as the default display's keyboard map answers it.
std::optional<std::string> keyboard_shifted_key_name(char key);

}  // namespace shell::gtk
