#include "menus/menu_table.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace pellora {
namespace {

using Kind = MenuTableEntry::Kind;
using Role = shell::StandardRole;
using Action = MenuAction;

// An item whose id goes to the page as a page command.
constexpr MenuTableEntry command(std::string_view id, std::string_view label,
                                 std::string_view accelerator = {}) {
  return {Kind::Command, id, label, accelerator, Role::Services, {}, Action::PageCommand};
}
// An item the program handles itself with `action`.
constexpr MenuTableEntry native(Action action, std::string_view id, std::string_view label,
                                std::string_view accelerator = {}) {
  return {Kind::Command, id, label, accelerator, Role::Services, {}, action};
}
constexpr MenuTableEntry check(Action action, std::string_view id, std::string_view label) {
  return {Kind::Check, id, label, {}, Role::Services, {}, action};
}
constexpr MenuTableEntry submenu(std::string_view label, std::span<const MenuTableEntry> entries) {
  return {Kind::Submenu, {}, label, {}, Role::Services, entries};
}
constexpr MenuTableEntry separator() {
  return {Kind::Separator, {}, {}, {}, Role::Services, {}};
}
constexpr MenuTableEntry standard(Role role) {
  return {Kind::Standard, {}, {}, {}, role, {}};
}

constexpr std::array kAppMenu{
    native(Action::About, "about", "About Pellora"),
    native(Action::CheckUpdates, "check-updates", "Check for Updates\u2026"),
    separator(),
    native(Action::Settings, "settings", "Settings\u2026", "Cmd+,"),
    separator(),
    standard(Role::Services),
    separator(),
    standard(Role::Hide),
    standard(Role::HideOthers),
    standard(Role::ShowAll),
    separator(),
    command("sign-out", "Sign Out", "Shift+Cmd+Q"),
    standard(Role::Quit),
};

constexpr std::array kNewMenu{
    command("link-standard", "Standard Link"),
    command("link-custom", "Custom Link"),
    command("link-branded", "Branded Link"),
    command("link-expiring", "Expiring Link"),
    command("link-password", "Secure Link"),
    command("social", "Social Media Link"),
    separator(),
    command("qr-url", "URL QR Code"),
    command("qr-vcard", "vCard QR Code"),
    command("qr-wifi", "WiFi QR Code"),
    command("qr-sms", "SMS QR Code"),
    command("qr-email", "Email QR Code"),
    command("qr-phone", "Phone QR Code"),
    separator(),
    command("bulk-links", "Bulk Short Links\u2026"),
    command("bulk-qr", "Bulk QR Codes\u2026"),
};

constexpr std::array kFileMenu{
    command("new-link", "New Short Link", "Cmd+N"),
    command("new-qr", "New QR Code", "Shift+Cmd+N"),
    command("create-menu", "Show Create Menu", "Alt+Cmd+N"),
    submenu("New", kNewMenu),
    separator(),
    standard(Role::CloseWindow),
};

constexpr std::array kEditMenu{
    standard(Role::Undo),
    standard(Role::Redo),
    separator(),
    standard(Role::Cut),
    standard(Role::Copy),
    standard(Role::Paste),
    standard(Role::SelectAll),
    separator(),
    command("search", "Search\u2026", "Cmd+K"),
    command("find", "Find\u2026", "Cmd+F"),
};

constexpr std::array kAppearanceMenu{
    check(Action::ThemeLight, kThemeLightId, "Light"),
    check(Action::ThemeDark, kThemeDarkId, "Dark"),
    separator(),
    native(Action::ThemeToggle, "theme-toggle", "Toggle Appearance", "Shift+Cmd+L"),
};

constexpr std::array kViewMenu{
    command("go-dashboard", "Dashboard", "Cmd+1"),
    command("go-links", "Links", "Cmd+2"),
    command("go-qr", "QR Codes", "Cmd+3"),
    command("go-analytics", "Analytics", "Cmd+4"),
    command("go-domains", "Domains", "Cmd+5"),
    separator(),
    command("toggle-sidebar", "Toggle Sidebar", "Ctrl+Cmd+S"),
    command("toggle-sidebar-labels", "Show Sidebar Labels", "Ctrl+Cmd+L"),
    submenu("Appearance", kAppearanceMenu),
    separator(),
    native(Action::Reload, "reload", "Reload", "Cmd+R"),
    native(Action::Back, "back", "Back", "Cmd+["),
    native(Action::Forward, "forward", "Forward", "Cmd+]"),
    separator(),
    native(Action::ZoomReset, "zoom_reset", "Actual Size", "Cmd+0"),
    native(Action::ZoomIn, "zoom_in", "Zoom In", "Cmd+="),
    native(Action::ZoomOut, "zoom_out", "Zoom Out", "Cmd+-"),
    separator(),
    standard(Role::ToggleFullScreen),
};

constexpr std::array kExportMenu{
    command("export-csv", "Export Analytics as CSV\u2026", "Shift+Cmd+E"),
    command("save-qr", "Save QR Code\u2026", "Cmd+S"),
    command("print-qr", "Print QR Code\u2026", "Cmd+P"),
    separator(),
    command("copy-link", "Copy Short Link", "Shift+Cmd+C"),
};

constexpr std::array kWindowMenu{
    standard(Role::Minimize),
    standard(Role::Zoom),
    separator(),
    native(Action::ShowMain, "show-main", "Pellora", "Shift+Cmd+0"),
    separator(),
    standard(Role::BringAllToFront),
};

constexpr std::array kHelpMenu{
    command("help-guides", "Pellora Guides"),
    command("shortcuts", "Keyboard Shortcuts", "Cmd+/"),
    separator(),
    command("support", "Contact Support"),
};

constexpr std::array kMenuBar{
    MenuTableMenu{"Pellora", shell::MenuRole::None, kAppMenu},
    MenuTableMenu{"File", shell::MenuRole::None, kFileMenu},
    MenuTableMenu{"Edit", shell::MenuRole::None, kEditMenu},
    MenuTableMenu{"View", shell::MenuRole::None, kViewMenu},
    MenuTableMenu{"Export", shell::MenuRole::None, kExportMenu},
    MenuTableMenu{"Window", shell::MenuRole::Window, kWindowMenu},
    MenuTableMenu{"Help", shell::MenuRole::Help, kHelpMenu},
};

// Every item with an id, in menu-bar order: the id and what choosing it does.
struct MenuRoute {
  std::string_view id;
  Action action = Action::PageCommand;
};

constexpr bool has_id(const MenuTableEntry& entry) {
  return entry.kind == Kind::Command || entry.kind == Kind::Check;
}

template <class Visit>
constexpr void visit_items(std::span<const MenuTableEntry> entries, Visit& visit) {
  for (const auto& entry : entries) {
    if (entry.kind == Kind::Submenu) {
      visit_items(entry.entries, visit);
    } else if (has_id(entry)) {
      visit(entry);
    }
  }
}

template <class Visit>
constexpr void visit_items(Visit visit) {
  for (const auto& menu : kMenuBar) {
    visit_items(menu.entries, visit);
  }
}

constexpr std::size_t count_items(bool native_only) {
  std::size_t count = 0;
  visit_items([&](const MenuTableEntry& entry) {
    count += native_only && entry.action == Action::PageCommand ? 0 : 1;
  });
  return count;
}

constexpr auto kMenuRoutes = [] {
  std::array<MenuRoute, count_items(false)> routes{};
  std::size_t next = 0;
  visit_items([&](const MenuTableEntry& entry) { routes[next++] = {entry.id, entry.action}; });
  return routes;
}();

constexpr auto kNativeMenuIds = [] {
  std::array<std::string_view, count_items(true)> ids{};
  std::size_t next = 0;
  for (const auto& route : kMenuRoutes) {
    if (route.action != Action::PageCommand) {
      ids[next++] = route.id;
    }
  }
  return ids;
}();

// Each id names one item, and each of the program's own actions belongs to exactly one item:
// no id is routed twice, and no handler waits for an item that does not exist.
constexpr bool ids_are_unique() {
  for (std::size_t i = 0; i < kMenuRoutes.size(); ++i) {
    for (std::size_t j = i + 1; j < kMenuRoutes.size(); ++j) {
      if (kMenuRoutes[i].id == kMenuRoutes[j].id) {
        return false;
      }
    }
  }
  return true;
}
constexpr bool every_native_action_has_one_item() {
  for (std::size_t a = 1; a < kMenuActionCount; ++a) {
    const auto items = std::count_if(kMenuRoutes.begin(), kMenuRoutes.end(), [a](const auto& r) {
      return r.action == static_cast<Action>(a);
    });
    if (items != 1) {
      return false;
    }
  }
  return true;
}
static_assert(ids_are_unique(), "two menu items share an id");
static_assert(every_native_action_has_one_item(),
              "a menu action the program handles has no item, or more than one");

}  // namespace

std::span<const MenuTableMenu> menu_bar_table() {
  return kMenuBar;
}

MenuAction menu_action(std::string_view id) {
  for (const auto& route : kMenuRoutes) {
    if (route.id == id) {
      return route.action;
    }
  }
  return Action::PageCommand;
}

std::span<const std::string_view> native_menu_ids() {
  return kNativeMenuIds;
}

}  // namespace pellora
