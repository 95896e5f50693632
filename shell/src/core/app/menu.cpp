/*
 * Builds the platform-neutral description of a menu and translates keyboard shortcuts between text
 * and a parsed form. Submenus collect their entries in the order they are added and can be nested;
 * menu_item_ids walks the finished tree to list the ids in it. Check items share their state
 * between copies, so the copy inside a menu and the one the application keeps agree on whether the
 * item is checked.
 */
#include "shell/menu.h"

#include <cctype>
#include <string>
#include <vector>

namespace shell {

namespace {

// Compares byte by byte. The casts matter because tolower is undefined for negative char values,
// which bytes above 127 can be.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool is_key_punctuation(char c) {
  return c == ',' || c == '[' || c == ']' || c == '=' || c == '-' || c == '/';
}

// Walks depth first and adds ids in menu order. Separators, standard items and the nested submenu
// itself add nothing to the list.
void collect_ids(const Submenu& submenu, std::vector<std::string>& ids) {
  for (const auto& entry : submenu.entries) {
    if (const auto* command = std::get_if<MenuCommand>(&entry)) {
      ids.push_back(command->id);
    } else if (const auto* check = std::get_if<MenuCheckItem>(&entry)) {
      ids.push_back(check->id());
    } else if (const auto* nested = std::get_if<Submenu>(&entry)) {
      collect_ids(*nested, ids);
    }
  }
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  // Split at "+"; the last part is the key, the others modifiers. A key of "+" itself is not
  // among the allowed keys, so a plain split is exact.
  std::vector<std::string_view> parts;
  // "Cmd+Shift+N" gives the parts "Cmd", "Shift" and "N". There is always at least one part: an
  // empty text gives one empty part, and "Cmd+" ends in one; both fail the length test on the key.
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  Accelerator accelerator;
  // Stops before the last part, so a lone "N" is a key without modifiers. Names match in any case
  // and in any order, but an unknown one makes the whole text invalid.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    bool* flag = nullptr;
    if (equals_ignoring_case(parts[i], "Cmd")) {
      flag = &accelerator.command;
    } else if (equals_ignoring_case(parts[i], "Shift")) {
      flag = &accelerator.shift;
    } else if (equals_ignoring_case(parts[i], "Alt")) {
      flag = &accelerator.alt;
    } else if (equals_ignoring_case(parts[i], "Ctrl")) {
      flag = &accelerator.control;
    } else {
      return std::nullopt;
    }
    if (*flag) {
      return std::nullopt;  // the same modifier twice
    }
    *flag = true;
  }
  const std::string_view key = parts.back();
  // Named keys such as "F5" or "Enter" are refused here, as is a key whose UTF-8 form takes
  // several bytes.
  if (key.size() != 1) {
    return std::nullopt;
  }
  const char c = key[0];
  // isalpha depends on the locale and may accept bytes above 127, so the second test limits keys
  // to ASCII. Letters are stored in lower case, which makes "Cmd+N" and "cmd+n" equal.
  if (std::isalpha(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80) {
    accelerator.key = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  } else if ((c >= '0' && c <= '9') || is_key_punctuation(c)) {
    accelerator.key = c;
  } else {
    return std::nullopt;
  }
  return accelerator;
}

// Modifiers come out in a fixed order whatever the input order, so parsing "cmd+shift+n" and
// formatting the result gives "Shift+Cmd+N".
std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.control) {
    text += "Ctrl+";
  }
  if (accelerator.alt) {
    text += "Alt+";
  }
  if (accelerator.shift) {
    text += "Shift+";
  }
  if (accelerator.command) {
    text += "Cmd+";
  }
  text += static_cast<char>(std::toupper(static_cast<unsigned char>(accelerator.key)));
  return text;
}

// The state is allocated once here and shared by later copies, so a copy placed in a menu is not a
// separate item.
MenuCheckItem::MenuCheckItem(std::string id, std::string label, bool enabled, bool checked)
    : state_(std::make_shared<detail::CheckItemState>()) {
  state_->id = std::move(id);
  state_->label = std::move(label);
  state_->enabled = enabled;
  state_->checked.store(checked);
}

const std::string& MenuCheckItem::id() const {
  return state_->id;
}
const std::string& MenuCheckItem::label() const {
  return state_->label;
}
bool MenuCheckItem::enabled() const {
  return state_->enabled;
}
// The flag is read atomically because it can change after construction; id, label and enabled are
// set once in this code.
bool MenuCheckItem::checked() const {
  return state_->checked.load();
}

// The add methods append at the end and return this submenu, so calls can be chained in display
// order.
Submenu& Submenu::add(MenuCommand item) {
  entries.emplace_back(std::move(item));
  return *this;
}
Submenu& Submenu::add(MenuCheckItem item) {
  entries.emplace_back(std::move(item));
  return *this;
}
// The nested submenu is stored by value. Fill it before adding it, since later changes to the
// caller's object do not reach the stored one.
Submenu& Submenu::add(Submenu submenu) {
  entries.emplace_back(std::move(submenu));
  return *this;
}
Submenu& Submenu::add_separator() {
  entries.emplace_back(MenuSeparator{});
  return *this;
}
Submenu& Submenu::add_standard(StandardRole standard_role) {
  entries.emplace_back(MenuStandardItem{standard_role});
  return *this;
}

// A shortcut that cannot be parsed is not an error here: accelerator stays empty while
// accelerator_text keeps the given text, so a caller can detect the case by comparing the two.
MenuCommand menu_command(std::string id, std::string label, bool enabled,
                         std::optional<std::string> accelerator_text) {
  MenuCommand command;
  command.id = std::move(id);
  command.label = std::move(label);
  command.enabled = enabled;
  if (accelerator_text) {
    // Parsing must come before the move below, which empties the parameter.
    command.accelerator = parse_accelerator(*accelerator_text);
  }
  command.accelerator_text = std::move(accelerator_text);
  return command;
}

// Ids are listed menu by menu, and repeated ids are kept, so a caller can use the result to look
// for duplicates.
std::vector<std::string> menu_item_ids(const MenuBar& bar) {
  std::vector<std::string> ids;
  for (const auto& menu : bar.menus) {
    collect_ids(menu, ids);
  }
  return ids;
}

}  // namespace shell
