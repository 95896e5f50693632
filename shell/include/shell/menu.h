#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

// A keyboard shortcut: modifiers and one key. `command` is the platform's primary modifier
// (Command where the platform has one); the backend maps the four modifiers so that no two
// different accelerators collide.
struct Accelerator {
  bool command = false;
  bool shift = false;
  bool alt = false;
  bool control = false;
  char key = 0;  // a lower-case ASCII letter, a digit, or one of , [ ] = - /

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Parses an accelerator text: modifiers and one key joined by "+", modifiers first, each
// modifier at most once ("Cmd", "Shift", "Alt", "Ctrl", in any letter case), the key one
// letter (either case), digit or one of , [ ] = - /. Anything else gives nothing: the item
// then has no shortcut.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The canonical text of an accelerator, e.g. "Shift+Cmd+N" (modifiers in the order Ctrl, Alt,
// Shift, Cmd; letters upper case).
std::string accelerator_text(const Accelerator& accelerator);

// A command item: choosing it sends a menu event with its id.
struct MenuCommand {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator_text;  // as given
  std::optional<Accelerator> accelerator;       // parsed; nothing when unparsable or none
};

namespace detail {
struct MenuCheckAccess;
struct CheckItemState {
  std::string id;
  std::string label;
  bool enabled = true;
  std::atomic<bool> checked{false};
};
}  // namespace detail

// A check item: a shared handle, so the menu bar and whoever keeps a copy refer to the same
// item. Choosing it sends a menu event with its id; the shell does not change the mark itself.
class MenuCheckItem {
 public:
  MenuCheckItem(std::string id, std::string label, bool enabled, bool checked);

  [[nodiscard]] const std::string& id() const;
  [[nodiscard]] const std::string& label() const;
  [[nodiscard]] bool enabled() const;
  // The mark as last set; AppHandle::set_menu_checked changes it and the native item.
  [[nodiscard]] bool checked() const;

  friend bool operator==(const MenuCheckItem& a, const MenuCheckItem& b) {
    return a.state_ == b.state_;
  }

 private:
  friend struct detail::MenuCheckAccess;
  std::shared_ptr<detail::CheckItemState> state_;
};

// Items whose label, action and key equivalent are the platform's.
enum class StandardRole {
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,
  BringAllToFront,
};

struct MenuSeparator {};

struct MenuStandardItem {
  StandardRole role;
};

// The role a submenu plays for the platform besides holding its items.
enum class MenuRole { None, Window, Help };

struct Submenu;

using MenuEntry =
    std::variant<MenuCommand, MenuCheckItem, Submenu, MenuSeparator, MenuStandardItem>;

struct Submenu {
  std::string label;
  bool enabled = true;
  std::vector<MenuEntry> entries;
  MenuRole role = MenuRole::None;

  Submenu& add(MenuCommand item);
  Submenu& add(MenuCheckItem item);
  Submenu& add(Submenu submenu);
  Submenu& add_separator();
  Submenu& add_standard(StandardRole standard_role);
};

// Builds a command item, parsing its accelerator text.
MenuCommand menu_command(std::string id, std::string label, bool enabled = true,
                         std::optional<std::string> accelerator_text = std::nullopt);

// The application's menu bar: its top-level submenus, left to right.
struct MenuBar {
  std::vector<Submenu> menus;
};

// Every command and check item id of the bar, depth first in order. Used to refuse a bar
// whose ids collide (a menu event must name one item).
std::vector<std::string> menu_item_ids(const MenuBar& bar);

}  // namespace shell
