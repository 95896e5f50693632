/*
 * Writes shortcuts in the text form GTK parses, and adds a second text where Shift changes the key
 * that arrives. One routine joins modifiers and key name; the others call it with no modifiers to
 * get the bare key name, for comparison or for a keyboard map lookup. The lookup is handed in as a
 * function, so the texts can be built without a display.
 */
#include "gtk/gtk_accelerator.h"

#include <gtk/gtk.h>

#include <array>
#include <string_view>

namespace shell::gtk {
namespace {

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

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::vector<std::string> gtk_accelerator_texts(const GtkShortcut& shortcut,
                                               const ShiftedKeyName& shifted_key_name) {
  std::vector<std::string> texts;
  auto shown = gtk_accelerator_text(shortcut);
  if (!shown) {
    return texts;
  }
  texts.push_back(*shown);
  // A shifted letter arrives as the capital, which the toolkit matches by itself.
  if (!shortcut.shift || is_letter(shortcut.key) || !shifted_key_name) {
    return texts;
  }
  // For Shift and '0', with a lookup that answers "parenright", `shown` is "<Shift>0", `plain` is
  // "0" and the second text becomes "<Shift>parenright".
  if (auto shifted = shifted_key_name(shortcut.key)) {
    const std::string plain =
        gtk_accelerator_text(GtkShortcut{false, false, false, false, shortcut.key}).value_or("");
    if (!shifted->empty() && *shifted != plain) {
      // Shift is set here, so `shown` holds at least one '>', and the key name starts right after
      // the last one.
      const std::size_t key_at = shown->rfind('>') + 1;
      texts.push_back(shown->substr(0, key_at) + *shifted);
    }
  }
  return texts;
}

std::optional<std::string> keyboard_shifted_key_name(char key) {
  const std::string plain =
      gtk_accelerator_text(GtkShortcut{false, false, false, false, key}).value_or("");
  const guint keyval = gdk_keyval_from_name(plain.c_str());
  GdkDisplay* display = gdk_display_get_default();
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0 || display == nullptr) {
    return std::nullopt;
  }
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) == 0) {
    return std::nullopt;
  }
  std::optional<std::string> found;
  for (gint i = 0; i < count && !found; ++i) {
    // Level 0 is the key pressed without Shift. A key that carries the symbol only on a higher
    // level cannot tell what Shift makes of it.
    if (keys[i].level != 0) {
      continue;
    }
    guint shifted = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, keys[i].keycode, GDK_SHIFT_MASK, keys[i].group,
                                            &shifted, nullptr, nullptr, nullptr) != 0 &&
        shifted != keyval) {
      if (const gchar* name = gdk_keyval_name(shifted)) {
        found = std::string(name);
      }
    }
  }
  // The array belongs to the caller. The loop stops through `found` rather than by returning, so
  // that this line is reached.
  g_free(keys);
  return found;
}

std::optional<std::string> gtk_accelerator_text(const GtkShortcut& shortcut) {
  std::string key;
  const char c = shortcut.key;
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    key = std::string(1, c);
  } else if (c >= 'A' && c <= 'Z') {
    // Capitals are folded, so 'N' and 'n' give the same text; only the `shift` flag adds
    // "<Shift>".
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
