#include "menus/menu_table.h"

#include <array>

namespace pellora {
namespace {

using Kind = MenuTableEntry::Kind;
using Role = shell::StandardRole;

constexpr MenuTableEntry command(std::string_view id, std::string_view label,
                                 std::string_view accelerator = {}) {
  return {Kind::Command, id, label, accelerator, Role::Services, {}};
}
constexpr MenuTableEntry check(std::string_view id, std::string_view label) {
  return {Kind::Check, id, label, {}, Role::Services, {}};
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
    command("about", "About Pellora"),
    command("check-updates", "Check for Updates\u2026"),
    separator(),
    command("settings", "Settings\u2026", "Cmd+,"),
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
    check(kThemeLightId, "Light"),
    check(kThemeDarkId, "Dark"),
    separator(),
    command("theme-toggle", "Toggle Appearance", "Shift+Cmd+L"),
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
    command("reload", "Reload", "Cmd+R"),
    command("back", "Back", "Cmd+["),
    command("forward", "Forward", "Cmd+]"),
    separator(),
    command("zoom_reset", "Actual Size", "Cmd+0"),
    command("zoom_in", "Zoom In", "Cmd+="),
    command("zoom_out", "Zoom Out", "Cmd+-"),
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
    command("show-main", "Pellora", "Shift+Cmd+0"),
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

}  // namespace

std::span<const MenuTableMenu> menu_bar_table() {
  return kMenuBar;
}

}  // namespace pellora
