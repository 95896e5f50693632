#pragma once

#include <span>
#include <string_view>

#include "menus/menu_ids.h"
#include "shell/menu.h"

namespace pellora {

// One entry of a menu as the program describes it: the ids, labels and accelerator texts of
// the menu bar, independent of the menu package.
struct MenuTableEntry {
  enum class Kind { Command, Check, Submenu, Separator, Standard };
  Kind kind = Kind::Separator;
  std::string_view id;           // Command, Check
  std::string_view label;        // Command, Check, Submenu
  std::string_view accelerator;  // Command: the accelerator text; empty for none
  shell::StandardRole role = shell::StandardRole::Services;  // Standard
  std::span<const MenuTableEntry> entries;                   // Submenu
  MenuAction action = MenuAction::PageCommand;               // Command, Check
};

// One top-level menu, with the role the platform gives it.
struct MenuTableMenu {
  std::string_view label;
  shell::MenuRole role = shell::MenuRole::None;
  std::span<const MenuTableEntry> entries;
};

// The seven top-level menus, left to right, each with its entries in order.
std::span<const MenuTableMenu> menu_bar_table();

// The ids of the two Appearance check items.
inline constexpr std::string_view kThemeLightId = "theme-light";
inline constexpr std::string_view kThemeDarkId = "theme-dark";

}  // namespace pellora
