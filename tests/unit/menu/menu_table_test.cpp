#include "menus/menu_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "menus/menu_ids.h"
#include "shell/menu.h"

namespace pellora {
namespace {

using Kind = MenuTableEntry::Kind;

// Every item of the bar, depth first in order, with the path of menus above it.
struct FlatItem {
  const MenuTableEntry* entry;
  std::string path;
};

// Appends each entry before its children, so a submenu comes first and its contents follow
// directly. The path names the menus above an entry, not the entry itself: the New submenu is
// recorded under "File", and what it holds under "File/New".
void flatten(std::span<const MenuTableEntry> entries, const std::string& path,
             std::vector<FlatItem>& out) {
  for (const auto& entry : entries) {
    out.push_back({&entry, path});
    if (entry.kind == Kind::Submenu) {
      flatten(entry.entries, path + "/" + std::string(entry.label), out);
    }
  }
}

std::vector<FlatItem> all_entries() {
  std::vector<FlatItem> out;
  for (const auto& menu : menu_bar_table()) {
    // A top-level menu only supplies the starting path and never becomes an item, which is why the
    // submenu test sees nested menus alone.
    flatten(menu.entries, std::string(menu.label), out);
  }
  return out;
}

// Keeps the depth-first order, so callers may rely on positions in the result, as the Light and
// Dark checks do.
std::vector<const MenuTableEntry*> items_of_kind(Kind kind) {
  std::vector<const MenuTableEntry*> items;
  for (const auto& flat : all_entries()) {
    if (flat.entry->kind == kind) {
      items.push_back(flat.entry);
    }
  }
  return items;
}

TEST(MenuTable, SevenTopLevelMenusWithTheWindowAndHelpRoles) {
  std::vector<std::string> labels;
  std::map<std::string, shell::MenuRole> roles;
  for (const auto& menu : menu_bar_table()) {
    labels.emplace_back(menu.label);
    // The map would hide a repeated label by overwriting its role; the ordered label list compared
    // below would reveal it.
    roles[std::string(menu.label)] = menu.role;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Pellora", "File", "Edit", "View", "Export", "Window",
                                              "Help"}));
  for (const auto& [label, role] : roles) {
    const auto expected = label == "Window" ? shell::MenuRole::Window
                          : label == "Help" ? shell::MenuRole::Help
                                            : shell::MenuRole::None;
    EXPECT_EQ(role, expected) << label;
  }
}

TEST(MenuTable, NewAndAppearanceAreTheOnlyNestedSubmenus) {
  std::vector<std::string> nested;
  for (const auto& flat : all_entries()) {
    if (flat.entry->kind == Kind::Submenu) {
      nested.push_back(flat.path + "/" + std::string(flat.entry->label));
    }
  }
  EXPECT_EQ(nested, (std::vector<std::string>{"File/New", "View/Appearance"}));
  const auto bar = menu_bar_table();
  // Indexes count from zero: New is the fourth entry of the second menu, and Appearance the ninth
  // entry of the fourth.
  EXPECT_EQ(bar[1].entries[3].label, "New");
  EXPECT_EQ(bar[3].entries[8].label, "Appearance");
}

TEST(MenuTable, FortyFiveCommandsAndTwoUncheckedThemeChecks) {
  EXPECT_EQ(items_of_kind(Kind::Command).size(), 45U);
  const auto checks = items_of_kind(Kind::Check);
  // Fatal on a wrong count, because the lines below index both elements.
  ASSERT_EQ(checks.size(), 2U);
  EXPECT_EQ(checks[0]->id, kThemeLightId);
  EXPECT_EQ(checks[0]->label, "Light");
  EXPECT_EQ(checks[1]->id, kThemeDarkId);
  EXPECT_EQ(checks[1]->label, "Dark");
  EXPECT_TRUE(checks[0]->accelerator.empty());
  EXPECT_TRUE(checks[1]->accelerator.empty());
}

TEST(MenuTable, IdsAreUnique) {
  std::set<std::string_view> seen;
  for (const auto& flat : all_entries()) {
    const auto& entry = *flat.entry;
    // Only commands and checks must carry an id here; the other kinds are left out. The expected
    // total of 47 is the 45 commands plus the two theme checks.
    if (entry.kind == Kind::Command || entry.kind == Kind::Check) {
      EXPECT_FALSE(entry.id.empty());
      EXPECT_TRUE(seen.insert(entry.id).second) << "duplicate id " << entry.id;
    }
  }
  EXPECT_EQ(seen.size(), 47U);
}

TEST(MenuTable, ShortcutsParseAreCanonicalAndNeverCollide) {
  std::map<std::string, std::string_view> by_key;  // canonical accelerator -> id
  std::size_t with_shortcut = 0;
  for (const auto* item : items_of_kind(Kind::Command)) {
    if (item->accelerator.empty()) {
      continue;
    }
    ++with_shortcut;
    const auto parsed = shell::parse_accelerator(item->accelerator);
    // Must be fatal, since the parsed value is dereferenced right after.
    ASSERT_TRUE(parsed) << item->id << ": " << item->accelerator;
    // Every distinct set of modifiers maps to distinct platform keys (Command and Control
    // never meet on one key), so distinct accelerators are distinct shortcuts.
    const auto canonical = shell::accelerator_text(*parsed);
    // Parsing and printing again has to give back the table's own text, so each shortcut must be
    // written in canonical modifier order and spelling.
    EXPECT_EQ(canonical, item->accelerator) << item->id;
    // On a collision emplace leaves the first entry in place, so the message can name the item
    // that already holds the key.
    const auto [it, inserted] = by_key.emplace(canonical, item->id);
    EXPECT_TRUE(inserted) << item->id << " takes " << canonical << " from " << it->second;
  }
  EXPECT_EQ(with_shortcut, 27U);
}

TEST(MenuTable, LookAlikeShortcutsReachDifferentItems) {
  std::map<std::string_view, std::string_view> by_accelerator;
  for (const auto* item : items_of_kind(Kind::Command)) {
    if (!item->accelerator.empty()) {
      // A repeated accelerator would silently keep the last id; the collision test above rules
      // that out.
      by_accelerator[item->accelerator] = item->id;
    }
  }
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Cmd+0", "zoom_reset"},
      {"Shift+Cmd+0", "show-main"},
      {"Shift+Cmd+Q", "sign-out"},
      {"Shift+Cmd+L", "theme-toggle"},
      {"Ctrl+Cmd+L", "toggle-sidebar-labels"},
      {"Ctrl+Cmd+S", "toggle-sidebar"},
      {"Cmd+S", "save-qr"},
      {"Cmd+,", "settings"},
      {"Cmd+=", "zoom_in"},
      {"Cmd+-", "zoom_out"},
      {"Cmd+/", "shortcuts"},
      {"Cmd+[", "back"},
  };
  for (const auto& [accelerator, id] : cases) {
    // Looking up a missing accelerator inserts an empty id, so a dropped shortcut shows up as an
    // ordinary mismatch.
    EXPECT_EQ(by_accelerator[accelerator], id) << accelerator;
  }
}

TEST(MenuTable, LabelsUseTheEllipsisCharacterAndNoMnemonics) {
  const std::string ellipsis = "\u2026";
  std::vector<std::string_view> with_ellipsis;
  for (const auto& flat : all_entries()) {
    const std::string label(flat.entry->label);
    EXPECT_EQ(label.find("..."), std::string::npos) << label;
    // Ampersand marks a mnemonic in Windows menus and underscore does so in GTK, so neither may
    // appear in a label.
    EXPECT_EQ(label.find('&'), std::string::npos) << label;
    EXPECT_EQ(label.find('_'), std::string::npos) << label;
    const auto at = label.find(ellipsis);
    if (at != std::string::npos) {
      // Positions are in bytes and the ellipsis takes three in UTF-8, so its start plus three must
      // equal the label's length.
      EXPECT_EQ(at + ellipsis.size(), label.size()) << label;  // only at the end
      with_ellipsis.push_back(flat.entry->id);
    }
  }
  EXPECT_EQ(with_ellipsis,
            (std::vector<std::string_view>{"check-updates", "settings", "bulk-links", "bulk-qr",
                                           "search", "find", "export-csv", "save-qr", "print-qr"}));
}

TEST(MenuTable, SettingsLabelIsNineCharactersInElevenBytes) {
  const auto& settings = menu_bar_table()[0].entries[3];
  ASSERT_EQ(settings.id, "settings");
  // Eight ASCII letters plus the three-byte ellipsis make 11 bytes, though a reader sees nine
  // characters.
  EXPECT_EQ(settings.label.size(), 11U);
  EXPECT_EQ(settings.label, "Settings\xE2\x80\xA6");
}

TEST(MenuTable, StandardItemsByRoleInOrder) {
  using R = shell::StandardRole;
  // Pairing each role with its path means that moving a standard item to another menu fails the
  // comparison, as does reordering it.
  std::vector<std::pair<std::string, R>> roles;
  for (const auto& flat : all_entries()) {
    if (flat.entry->kind == Kind::Standard) {
      roles.emplace_back(flat.path, flat.entry->role);
    }
  }
  const std::vector<std::pair<std::string, R>> expected = {
      {"Pellora", R::Services},
      {"Pellora", R::Hide},
      {"Pellora", R::HideOthers},
      {"Pellora", R::ShowAll},
      {"Pellora", R::Quit},
      {"File", R::CloseWindow},
      {"Edit", R::Undo},
      {"Edit", R::Redo},
      {"Edit", R::Cut},
      {"Edit", R::Copy},
      {"Edit", R::Paste},
      {"Edit", R::SelectAll},
      {"View", R::ToggleFullScreen},
      {"Window", R::Minimize},
      {"Window", R::Zoom},
      {"Window", R::BringAllToFront},
  };
  EXPECT_EQ(roles, expected);
}

TEST(MenuTable, NativeIdsAreItemsAndTheRestArePageCommands) {
  std::set<std::string_view> ids;
  for (const auto& flat : all_entries()) {
    if (!flat.entry->id.empty()) {
      ids.insert(flat.entry->id);
    }
  }
  for (const auto id : native_menu_ids()) {
    EXPECT_TRUE(ids.count(id)) << id;
  }
  std::size_t page_commands = 0;
  for (const auto id : ids) {
    if (!is_native_menu_id(id)) {
      ++page_commands;
    }
  }
  EXPECT_EQ(page_commands, 34U);
  EXPECT_FALSE(is_native_menu_id("About"));
  EXPECT_FALSE(is_native_menu_id("zoom-in"));
  EXPECT_FALSE(is_native_menu_id("reload "));
}

TEST(MenuTable, EveryItemHasOneRouteAndEveryNativeActionOneItem) {
  using A = MenuAction;
  const std::map<std::string_view, MenuAction> native = {
      {"about", A::About},
      {"check-updates", A::CheckUpdates},
      {"settings", A::Settings},
      {"show-main", A::ShowMain},
      {"theme-light", A::ThemeLight},
      {"theme-dark", A::ThemeDark},
      {"theme-toggle", A::ThemeToggle},
      {"reload", A::Reload},
      {"back", A::Back},
      {"forward", A::Forward},
      {"zoom_reset", A::ZoomReset},
      {"zoom_in", A::ZoomIn},
      {"zoom_out", A::ZoomOut},
  };
  std::set<MenuAction> actions_with_an_item;
  std::vector<std::string_view> native_in_order;
  std::size_t page_commands = 0;
  for (const auto& flat : all_entries()) {
    const auto& entry = *flat.entry;
    if (entry.id.empty()) {
      EXPECT_EQ(entry.action, A::PageCommand) << flat.path << " " << entry.label;
      continue;
    }
    // The lookup that routes a chosen id finds this item's own action.
    EXPECT_EQ(menu_action(entry.id), entry.action) << entry.id;
    const auto expected = native.find(entry.id);
    EXPECT_EQ(entry.action, expected == native.end() ? A::PageCommand : expected->second)
        << entry.id;
    if (entry.action == A::PageCommand) {
      ++page_commands;
    } else {
      EXPECT_TRUE(actions_with_an_item.insert(entry.action).second) << entry.id;
      native_in_order.push_back(entry.id);
    }
  }
  EXPECT_EQ(page_commands, 34U);
  EXPECT_EQ(actions_with_an_item.size(), kMenuActionCount - 1);  // all but PageCommand
  const auto listed = native_menu_ids();
  EXPECT_EQ(std::vector<std::string_view>(listed.begin(), listed.end()), native_in_order);
  // An id no item has, near misses of native ids included, is a page command.
  for (const std::string_view id : {"About", "zoom-in", " reload", "theme-dark ", "zoom_i", ""}) {
    EXPECT_EQ(menu_action(id), A::PageCommand) << id;
  }
  EXPECT_EQ(menu_action(std::string_view("back\0", 5)), A::PageCommand);
}

}  // namespace
}  // namespace pellora
