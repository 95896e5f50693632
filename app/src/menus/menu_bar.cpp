#include "menus/menu_bar.h"

#include <optional>
#include <string>

#include "menus/menu_table.h"
#include "windows/app_state.h"

namespace pellora {
namespace {

// The Light and Dark check items, kept while the menus are built.
struct ThemeItemsFound {
  std::optional<shell::MenuCheckItem> light;
  std::optional<shell::MenuCheckItem> dark;
};

shell::Submenu build_submenu(std::string_view label, std::span<const MenuTableEntry> entries,
                             ThemeItemsFound& found) {
  shell::Submenu submenu;
  submenu.label = std::string(label);
  submenu.enabled = true;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuTableEntry::Kind::Command: {
        std::optional<std::string> accelerator;
        if (!entry.accelerator.empty()) {
          accelerator = std::string(entry.accelerator);
        }
        submenu.add(shell::menu_command(std::string(entry.id), std::string(entry.label), true,
                                        std::move(accelerator)));
        break;
      }
      case MenuTableEntry::Kind::Check: {
        shell::MenuCheckItem item(std::string(entry.id), std::string(entry.label), true, false);
        if (entry.id == kThemeLightId) {
          found.light = item;
        } else if (entry.id == kThemeDarkId) {
          found.dark = item;
        }
        submenu.add(std::move(item));
        break;
      }
      case MenuTableEntry::Kind::Submenu:
        submenu.add(build_submenu(entry.label, entry.entries, found));
        break;
      case MenuTableEntry::Kind::Separator:
        submenu.add_separator();
        break;
      case MenuTableEntry::Kind::Standard:
        submenu.add_standard(entry.role);
        break;
    }
  }
  return submenu;
}

std::optional<std::size_t> menu_with_role(std::span<const MenuTableMenu> table,
                                          shell::MenuRole role) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].role == role) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

shell::Result<shell::MenuBar> build_menu_bar(const shell::AppHandle& app) {
  const auto table = menu_bar_table();
  ThemeItemsFound found;
  shell::MenuBar bar;
  for (const auto& menu : table) {
    bar.menus.push_back(build_submenu(menu.label, menu.entries, found));
  }

  const auto window_menu = menu_with_role(table, shell::MenuRole::Window);
  const auto help_menu = menu_with_role(table, shell::MenuRole::Help);
  if (!window_menu || !help_menu || !found.light || !found.dark) {
    shell::fatal("the menu table lacks the Window or Help menu or an Appearance item");
  }
  // The Help menu is marked only once the Window menu is, and the pair is stored only when
  // both are: a failure leaves no trace of this bar behind.
  if (auto marked = app.mark_windows_menu(bar.menus[*window_menu]); !marked) {
    return marked.error();
  }
  if (auto marked = app.mark_help_menu(bar.menus[*help_menu]); !marked) {
    return marked.error();
  }

  shared_app_state(app)->theme_menu_items.set(ThemeMenuItems{*found.light, *found.dark});
  return bar;
}

}  // namespace pellora
