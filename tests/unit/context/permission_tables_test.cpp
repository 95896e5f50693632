/*
 * Checks the permission tables from the outside in: first the totals, then each manifest, then the
 * access list of every command key. The totals follow from the detailed expectations further down,
 * so a change to one command's access usually has to be made in both places. Access entries are
 * turned into plain text by entries_of before they are compared, which makes failures readable.
 * All tests read the same shared context and change nothing in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "built_context.h"
#include "expected_keys.h"
#include "pellora/build_config.h"
#include "shell/acl.h"

namespace {

using pellora::testing::built_context;

const shell::CommandAccessTables& tables() {
  return *built_context().access;
}

std::string origin() {
  return "https://" + std::string(pellora::build::kServiceHost);
}

// One access entry as text: "local" or the remote pattern's source, then the window patterns.
struct EntryText {
  // Either the word "local" or the source text of a remote pattern. Patterns are thus compared as
  // written, not by what they match.
  std::string context;
  std::vector<std::string> windows;
  friend bool operator==(const EntryText&, const EntryText&) = default;
};
// Lets the test library print an entry in a failed comparison, for example as "local: main
// settings signin".
std::ostream& operator<<(std::ostream& out, const EntryText& entry) {
  out << entry.context << ":";
  for (const auto& window : entry.windows) {
    out << " " << window;
  }
  return out;
}

// Keeps the entries in table order, and the comparisons rely on that order. A key without an
// access list records a failure and gives an empty vector, so the calling test goes on to its
// other keys.
std::vector<EntryText> entries_of(const std::string& key) {
  std::vector<EntryText> out;
  const auto found = tables().command_access_table().find(key);
  if (found == tables().command_access_table().end()) {
    ADD_FAILURE() << "no access list for " << key;
    return out;
  }
  for (const shell::AccessEntry& entry : found->second) {
    EntryText text{entry.remote ? entry.remote->source : "local", {}};
    for (const auto& window : entry.windows) {
      text.windows.push_back(window.source());
    }
    // EntryText has no place for webview patterns or a scope id, so their absence is checked here;
    // otherwise an entry carrying one would still compare equal.
    EXPECT_TRUE(entry.webviews.empty()) << key;
    EXPECT_FALSE(entry.scope_id) << key;
    out.push_back(std::move(text));
  }
  return out;
}

TEST(PermissionTables, Counts) {
  EXPECT_EQ(tables().manifest_table().size(), 15u);
  std::size_t permissions = 0;
  for (const auto& [key, manifest] : tables().manifest_table()) {
    permissions += manifest.permissions.size();
  }
  // This is the sum of the permission column in the manifest test below.
  EXPECT_EQ(permissions, 381u);
  EXPECT_EQ(tables().command_access_table().size(), 103u);
  std::size_t entries = 0;
  std::size_t globs = 0;
  std::size_t url_patterns = 0;
  for (const auto& [key, list] : tables().command_access_table()) {
    entries += list.size();
    for (const shell::AccessEntry& entry : list) {
      globs += entry.windows.size() + entry.webviews.size();
      url_patterns += entry.remote ? std::size_t{1} : std::size_t{0};
    }
  }
  // The three totals follow from the lists checked in the last test. Nine own commands have three
  // entries each and the update command has one, giving 28; two event commands add 4, two window
  // commands add 8 and the other 89 add one each, 129 in all. Counting window patterns the same
  // way gives 82 + 4 + 20 + 89 = 195. Each of the 9 own and 2 window commands has two remote
  // entries, hence 22.
  EXPECT_EQ(entries, 129u);
  EXPECT_EQ(globs, 195u);
  EXPECT_EQ(url_patterns, 22u);
  EXPECT_TRUE(tables().denied_command_table().empty());
  EXPECT_TRUE(tables().command_scope_table().empty());
  EXPECT_TRUE(tables().global_scope_table().empty());
  EXPECT_TRUE(tables().has_app_manifest());
}

TEST(PermissionTables, ManifestsWithTheirPermissionsAndDefaultGroups) {
  struct Expected {
    const char* key;
    std::size_t permissions;
    int default_members;  // -1: no default group
  };
  // Ordinary commands have one allow and one deny permission, so "__app-acl__" has 20 for its 10
  // commands and the core modules' 330 stand for 165. "core" has no permissions of its own, just a
  // default group.
  const std::vector<Expected> expected = {
      {"__app-acl__", 20, -1}, {"core", 0, 9},           {"core:app", 32, 8},
      {"core:event", 8, 4},    {"core:image", 10, 5},    {"core:menu", 44, 22},
      {"core:path", 16, 8},    {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 158, 28}, {"dialog", 10, 3},
      {"opener", 7, 3},        {"updater", 8, 4},        {"window-state", 6, 3},
  };
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : tables().manifest_table()) {
    keys.push_back(key);
  }
  std::vector<std::string> expected_keys;
  for (const Expected& e : expected) {
    expected_keys.push_back(e.key);
  }
  EXPECT_EQ(keys, expected_keys) << "byte order: \"__app-acl__\" before \"core\"";

  for (const Expected& e : expected) {
    const shell::PermissionManifest& manifest = tables().manifest_table().at(e.key);
    EXPECT_EQ(manifest.permissions.size(), e.permissions) << e.key;
    EXPECT_TRUE(manifest.groups.empty()) << e.key;
    EXPECT_FALSE(manifest.global_scope_schema) << e.key;
    if (e.default_members < 0) {
      EXPECT_FALSE(manifest.default_group) << e.key;
      continue;
    }
    ASSERT_TRUE(manifest.default_group) << e.key;
    EXPECT_EQ(manifest.default_group->id, "default");
    EXPECT_EQ(manifest.default_group->description, "");
    EXPECT_EQ(manifest.default_group->members.size(), static_cast<std::size_t>(e.default_members))
        << e.key;
    for (const std::string& member : manifest.default_group->members) {
      // The members of the "core" group name the default groups of other manifests, such as
      // "core:path:default", so they cannot be found among its own permissions. The view makes
      // this a comparison of text and not of pointers.
      if (std::string_view(e.key) != "core") {
        EXPECT_TRUE(manifest.permissions.contains(member)) << e.key << " " << member;
      }
    }
    // Every permission keys itself and, apart from the listed exceptions, allows or denies
    // exactly the one command its id names.
    for (const auto& [id, entry] : manifest.permissions) {
      EXPECT_EQ(entry.id, id);
      EXPECT_FALSE(entry.deny_scope) << id;
      const bool exception = (std::string_view(e.key) == "dialog" &&
                              (id.ends_with("-ask") || id.ends_with("-confirm"))) ||
                             (std::string_view(e.key) == "opener" && id == "allow-default-urls");
      if (exception) {
        continue;
      }
      EXPECT_FALSE(entry.allow_scope) << e.key << " " << id;
      // An id that does not start with "allow-" is taken as a deny permission. The command must
      // then stand in the matching list alone, with the opposite list empty, and building the id
      // again from the command must give the same id.
      const bool allow = id.starts_with("allow-");
      const auto& named = allow ? entry.allowed_commands : entry.denied_commands;
      ASSERT_EQ(named.size(), 1u) << e.key << " " << id;
      EXPECT_TRUE((allow ? entry.denied_commands : entry.allowed_commands).empty());
      EXPECT_EQ(shell::permission_id(allow ? "allow" : "deny", named[0]), id);
    }
  }

  // The members are compared as a vector, so their order counts as well as their names.
  EXPECT_EQ(tables().manifest_table().at("core").default_group->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  // With the 20 permissions counted above, finding a pair for each of the 10 own commands leaves
  // no room for an unexpected one.
  const auto& own = tables().manifest_table().at("__app-acl__").permissions;
  for (const std::string& command : pellora::testing::kOwnCommands) {
    EXPECT_EQ(own.at(shell::permission_id("allow", command)).allowed_commands,
              std::vector<std::string>{command});
    EXPECT_EQ(own.at(shell::permission_id("deny", command)).denied_commands,
              std::vector<std::string>{command});
  }
}

// Covers the permissions that the manifest test skips. The ask and confirm ids of the dialog
// plugin act on the "message" command, so the id does not name the command, and the opener's URL
// permission names no command at all but carries a scope.
TEST(PermissionTables, PluginExceptions) {
  const auto& dialog = tables().manifest_table().at("dialog").permissions;
  for (const char* id : {"allow-ask", "allow-confirm"}) {
    EXPECT_EQ(dialog.at(id).allowed_commands, std::vector<std::string>{"message"}) << id;
    EXPECT_TRUE(dialog.at(id).denied_commands.empty());
  }
  for (const char* id : {"deny-ask", "deny-confirm"}) {
    EXPECT_EQ(dialog.at(id).denied_commands, std::vector<std::string>{"message"}) << id;
    EXPECT_TRUE(dialog.at(id).allowed_commands.empty());
  }
  const auto& urls = tables().manifest_table().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  ASSERT_TRUE(urls.allow_scope);
  // Each inner pair becomes a JSON object with the single key "url", and the four objects must
  // come in this order.
  EXPECT_EQ(*urls.allow_scope, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                            {{"url", "tel:*"}},
                                                            {{"url", "http://*"}},
                                                            {{"url", "https://*"}}}));
}

TEST(PermissionTables, CommandKeysAndTheListsThatMatter) {
  std::vector<std::string> expected_keys = pellora::testing::kOwnCommands;
  const auto modules = pellora::testing::module_command_keys();
  expected_keys.insert(expected_keys.end(), modules.begin(), modules.end());
  // The table iterates in key order, so the joined list must be sorted before the comparison.
  // Since it is a list and not a set, a key named twice in the expectations fails too.
  std::sort(expected_keys.begin(), expected_keys.end());
  std::vector<std::string> keys;
  for (const auto& [key, list] : tables().command_access_table()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, expected_keys);

  const std::vector<std::string> service = {"main", "settings", "signin"};
  const std::vector<EntryText> own = {
      {"local", service}, {origin() + "/*", service}, {origin(), service}};
  for (const std::string& command : pellora::testing::kOwnCommands) {
    if (command == "mac_update_window") {
      EXPECT_EQ(entries_of(command), (std::vector<EntryText>{{"local", {"update"}}}));
    } else {
      EXPECT_EQ(entries_of(command), own) << command;
    }
  }
  // Two separate local entries are expected here, one for each window, not a single entry listing
  // both.
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten"}) {
    EXPECT_EQ(entries_of(key), (std::vector<EntryText>{{"local", {"main"}}, {"local", {"update"}}}))
        << key;
  }
  // The window commands are granted twice over: first the entry for "main" that the module
  // commands get, then the same three entries as the own commands. "main" therefore appears in
  // four entries, and a merged list would fail.
  std::vector<EntryText> window_moves = {{"local", {"main"}}};
  window_moves.insert(window_moves.end(), own.begin(), own.end());
  std::size_t others = 0;
  for (const std::string& key : modules) {
    if (key == "plugin:window|start_dragging" || key == "plugin:window|internal_toggle_maximize") {
      EXPECT_EQ(entries_of(key), window_moves) << key;
    } else if (key != "plugin:event|listen" && key != "plugin:event|unlisten") {
      EXPECT_EQ(entries_of(key), (std::vector<EntryText>{{"local", {"main"}}})) << key;
      ++others;
    }
  }
  // The module commands number 93, and the four with special lists are left out. The count shows
  // that the loop really met all four and checked the rest.
  EXPECT_EQ(others, 89u);
}

}  // namespace
