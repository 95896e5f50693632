#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace pellora {

// What choosing a menu item does. Every item of the menu bar names its action in the menu
// table (menu_table.cpp): PageCommand hands the item's id to the page in "main"; each of the
// others is handled by the program itself, by its one handler in menu_events.cpp.
enum class MenuAction {
  PageCommand,
  About,
  CheckUpdates,
  Settings,
  ShowMain,
  ThemeLight,
  ThemeDark,
  ThemeToggle,
  Reload,
  Back,
  Forward,
  ZoomReset,
  ZoomIn,
  ZoomOut,
};
inline constexpr std::size_t kMenuActionCount = static_cast<std::size_t>(MenuAction::ZoomOut) + 1;

// The action of the menu bar's item `id`, compared exactly (same length, same bytes); an id
// that no item has is a page command.
MenuAction menu_action(std::string_view id);

// Whether the program handles the id itself.
inline bool is_native_menu_id(std::string_view id) {
  return menu_action(id) != MenuAction::PageCommand;
}

// The ids of the items the program handles itself, in menu-bar order.
std::span<const std::string_view> native_menu_ids();

}  // namespace pellora
