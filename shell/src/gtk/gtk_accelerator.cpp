/*
 * Translates a portable shortcut into the text GTK parses as an accelerator. The key is resolved
 * first, and one that has no translation ends the conversion with no result; the modifiers are
 * then written in a fixed order in front of it.
 */
#include "gtk/gtk_accelerator.h"

#include <array>
#include <string_view>

namespace shell::gtk {
namespace {

// GTK's accelerator syntax takes punctuation by key name, so a comma has to be written as a word.
// Characters outside the table yield nothing.
std::optional<std::string_view> key_name(char key) {
  struct Entry {
    char key;
    std::string_view name;
  };
  static constexpr std::array<Entry, 11> kNames{{
      {',', "comma"},
      {'.', "period"},
      {'[', "bracketleft"},
      {']', "bracketright"},
      {'=', "equal"},
      {'-', "minus"},
      {'/', "slash"},
      {';', "semicolon"},
      {'\'', "apostrophe"},
      {'`', "grave"},
      {'\\', "backslash"},
  }};
  for (const auto& entry : kNames) {
    if (entry.key == key) {
      return entry.name;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator_text(const GtkShortcut& shortcut) {
  std::string key;
  const char c = shortcut.key;
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    key = std::string(1, c);
  } else if (c >= 'A' && c <= 'Z') {
    // Folds to lower case without adding Shift: N with command set gives the primary modifier and
    // n. Shift has to be asked for through its own flag.
    key = std::string(1, static_cast<char>(c - 'A' + 'a'));
  } else if (auto name = key_name(c)) {
    key = std::string(*name);
  } else {
    return std::nullopt;
  }
  std::string text;
  if (shortcut.command) {
    text += "<Primary>";
  }
  if (shortcut.control) {
    text += "<Super>";
  }
  if (shortcut.alt) {
    text += "<Alt>";
  }
  if (shortcut.shift) {
    text += "<Shift>";
  }
  return text + key;
}

}  // namespace shell::gtk
