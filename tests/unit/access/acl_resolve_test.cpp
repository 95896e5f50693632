/*
 * Follows permissions from JSON manifests to the resolved table that lists, for each command, who
 * may or may not call it. Manifests are parsed into a table keyed by manifest name, capabilities
 * then refer to permissions in that table, and resolving expands groups into allowed and denied
 * entries. The tests cover naming, parsing, expansion order, refused references and the stored
 * JSON form. Most of them start from one set of sample manifests, built afresh on each call, so a
 * test may alter its copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/acl.h"

namespace {

using nlohmann::json;

// A source that does not parse is reported as a test failure and left out of the table, and the
// remaining sources are still read.
shell::ManifestTable manifests_of(const std::vector<json>& sources) {
  shell::ManifestTable table;
  for (const json& source : sources) {
    auto manifest = shell::manifest_from_json(source);
    EXPECT_TRUE(manifest.ok()) << (manifest.ok() ? "" : manifest.error().text);
    if (manifest.ok()) {
      table.emplace(manifest->first, manifest->second);
    }
  }
  return table;
}

// A program manifest, a core module with a default group, and a module group that nests it.
shell::ManifestTable sample_manifests() {
  // "core:default" reaches inner_size in two steps: its group names "core:window:default", whose
  // group names "allow-inner-size". The "opener" entry "allow-some-urls" has a scope and no
  // commands, which the refusal test needs.
  return manifests_of({
      json{{"key", "__app-acl__"}, {"commands", {"do_this", "do_that"}}},
      json{{"key", "core:window"},
           {"commands", {"start_dragging", "inner_size", "close"}},
           {"default", {"allow-inner-size"}}},
      json{{"key", "core"}, {"commands", json::array()}, {"default", {"core:window:default"}}},
      json{{"key", "opener"},
           {"commands", {"open_url"}},
           {"permissions", {{{"id", "allow-some-urls"}, {"allowScope", {{{"url", "https://*"}}}}}}},
           {"default", {"allow-open-url"}}},
  });
}

shell::Capability capability(std::string id, std::vector<std::string> windows, bool local,
                             std::vector<std::string> remote,
                             std::vector<std::string> permissions) {
  return {std::move(id), std::move(windows), {}, local, std::move(remote), std::move(permissions)};
}

// Ids turn underscores into hyphens, while command keys keep the command name as it is. A key
// drops the "core:" prefix and adds "plugin:", and commands of "__app-acl__" stay bare.
TEST(AclNames, PermissionIdsAndCommandKeys) {
  EXPECT_EQ(shell::permission_id("allow", "mac_print_pdf"), "allow-mac-print-pdf");
  EXPECT_EQ(shell::permission_id("deny", "start_dragging"), "deny-start-dragging");
  EXPECT_EQ(shell::command_key("__app-acl__", "mac_print"), "mac_print");
  EXPECT_EQ(shell::command_key("core:window", "start_dragging"), "plugin:window|start_dragging");
  EXPECT_EQ(shell::command_key("window-state", "filename"), "plugin:window-state|filename");
}

TEST(AclManifest, CommandsGiveAllowAndDenyPairsPlusExtraEntries) {
  const auto table = sample_manifests();
  ASSERT_EQ(table.size(), 4u);
  const auto& window = table.at("core:window");
  // Three commands, each with an allow and a deny permission, give six.
  EXPECT_EQ(window.permissions.size(), 6u);
  EXPECT_EQ(window.permissions.at("allow-start-dragging").allowed_commands,
            std::vector<std::string>{"start_dragging"});
  EXPECT_TRUE(window.permissions.at("allow-start-dragging").denied_commands.empty());
  EXPECT_EQ(window.permissions.at("deny-inner-size").denied_commands,
            std::vector<std::string>{"inner_size"});
  ASSERT_TRUE(window.default_group);
  EXPECT_EQ(window.default_group->id, "default");
  EXPECT_EQ(window.default_group->members, std::vector<std::string>{"allow-inner-size"});
  EXPECT_FALSE(table.at("__app-acl__").default_group);

  // Its id matches no command of the manifest, so it stands beside the generated pairs and its
  // command list is empty.
  const auto& scoped = table.at("opener").permissions.at("allow-some-urls");
  EXPECT_TRUE(scoped.allowed_commands.empty());
  ASSERT_TRUE(scoped.allow_scope);
  EXPECT_EQ(*scoped.allow_scope, (std::vector<json>{json{{"url", "https://*"}}}));
  // A scope that the source does not give stays unset, which is distinct from an empty list.
  EXPECT_FALSE(scoped.deny_scope);
}

TEST(AclManifest, RejectsMalformedSources) {
  // In the fifth source the explicit id "allow-a" collides with the one generated for command "a".
  // In the last, the scope is a string where a list is needed.
  const std::vector<json> bad = {
      json::array(),
      json{{"commands", {"a"}}},                     // no key
      json{{"key", "m"}, {"commands", "a"}},         // not a list
      json{{"key", "m"}, {"commands", {"a", "a"}}},  // twice
      json{{"key", "m"}, {"commands", {"a"}}, {"permissions", {{{"id", "allow-a"}}}}},
      json{{"key", "m"}, {"permissions", {{{"id", "x"}, {"allowScope", "y"}}}}},
  };
  for (const json& source : bad) {
    EXPECT_FALSE(shell::manifest_from_json(source).ok()) << source.dump();
  }
  EXPECT_FALSE(shell::capability_from_json(json{{"identifier", "c"}, {"permissions", {"a"}}}).ok())
      << "a capability without windows admits nobody";
  EXPECT_FALSE(
      shell::capability_from_json(json{{"identifier", "c"}, {"windows", {"w"}}, {"local", false}})
          .ok())
      << "a capability without any page context admits nothing";
}

TEST(AclResolve, ExpandsGroupsAndAppendsOneEntryPerContextInOrder) {
  // Each granted command gets one entry for local pages, if the capability is local, and one for
  // each remote address. The first capability therefore gives one entry per command and the second
  // gives three.
  const std::vector<shell::Capability> capabilities = {
      capability("first", {"main"}, true, {}, {"core:default"}),
      capability("second", {"main", "other"}, true, {"https://a.test/*", "https://a.test"},
                 {"allow-do-this", "core:window:allow-inner-size", "core:window:deny-close"}),
  };
  auto resolved = shell::resolve_capabilities(sample_manifests(), capabilities);
  ASSERT_TRUE(resolved.ok()) << resolved.error().text;
  EXPECT_TRUE(resolved->has_app_manifest);

  // The two keys are do_this and inner_size. The close command is granted through a deny
  // permission, so it appears in the denied table alone.
  ASSERT_EQ(resolved->allowed.size(), 2u);
  const auto& own = resolved->allowed.at("do_this");
  // The local entry comes first, then the two remote addresses in the order the capability lists
  // them. The addresses stay as written and are not merged, although both name the same origin.
  ASSERT_EQ(own.size(), 3u);
  EXPECT_FALSE(own[0].remote_url);
  EXPECT_EQ(own[1].remote_url, "https://a.test/*");
  EXPECT_EQ(own[2].remote_url, "https://a.test");
  for (const auto& entry : own) {
    EXPECT_EQ(entry.windows, (std::vector<std::string>{"main", "other"}));
    EXPECT_TRUE(entry.webviews.empty());
    EXPECT_FALSE(entry.scope_id);
  }
  // Reached through "core:default" by the first capability, then directly by the second: the
  // entries are kept apart, in the order in which they were reached.
  const auto& inner = resolved->allowed.at("plugin:window|inner_size");
  // One entry from the first capability plus three from the second.
  ASSERT_EQ(inner.size(), 4u);
  EXPECT_EQ(inner[0].windows, std::vector<std::string>{"main"});
  EXPECT_FALSE(inner[0].remote_url);
  EXPECT_EQ(inner[1].windows, (std::vector<std::string>{"main", "other"}));
  EXPECT_FALSE(inner[1].remote_url);

  ASSERT_EQ(resolved->denied.size(), 1u);
  // A denial is also recorded once per context: local and two remote addresses.
  EXPECT_EQ(resolved->denied.at("plugin:window|close").size(), 3u);
}

TEST(AclResolve, RefusesUnknownCyclicAndScopedGrants) {
  auto cyclic = sample_manifests();
  // Makes the "core" default group a member of itself, the shortest possible cycle. Expansion must
  // report it instead of recursing without end.
  cyclic.at("core").default_group->members.push_back("core:default");
  struct Case {
    const char* name;
    shell::ManifestTable manifests;
    std::string reference;
    std::string error_part;
  };
  // "core:tray:default" is split at its last colon, so the missing manifest is "core:tray". An id
  // without a prefix is looked up among the application's own permissions, which is why
  // "allow-inner-size" is unknown although "core:window" has it.
  const std::vector<Case> cases = {
      {"unknown id", sample_manifests(), "core:window:allow-size", "unknown permission"},
      {"unknown manifest", sample_manifests(), "core:tray:default", "no manifest core:tray"},
      {"bare id of a module", sample_manifests(), "allow-inner-size", "unknown permission"},
      {"cycle", cyclic, "core:default", "includes itself"},
      {"scope", sample_manifests(), "opener:allow-some-urls", "carries a scope"},
  };
  for (const Case& c : cases) {
    auto resolved = shell::resolve_capabilities(
        c.manifests, {capability("cap", {"main"}, true, {}, {c.reference})});
    ASSERT_FALSE(resolved.ok()) << c.name;
    EXPECT_NE(resolved.error().text.find(c.error_part), std::string::npos)
        << c.name << ": " << resolved.error().text;
  }
}

TEST(AclJson, StoredFormKeepsEveryField) {
  auto resolved = shell::resolve_capabilities(
      sample_manifests(),
      {capability("c", {"main"}, true, {"https://a.test"}, {"core:default", "allow-do-that"})});
  ASSERT_TRUE(resolved.ok());
  // Resolving refuses permissions that carry a scope, so the scope fields are filled in by hand to
  // have them take part in the round trip.
  resolved->command_scopes[7] = {{json{{"path", "/x"}}}, {}};
  resolved->global_scopes["opener"] = {{}, {json("deny-this")}};
  // Index 0 exists because "allow-do-that" was granted for local pages and one remote address,
  // which gives two entries.
  resolved->allowed["do_that"][0].scope_id = 7;
  resolved->allowed["do_that"][0].webviews = {"view"};

  // Going through text and back, and not just through the json value, checks the form that would
  // really be stored.
  auto back =
      shell::resolved_acl_from_json(json::parse(shell::resolved_acl_to_json(*resolved).dump()));
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(*back, *resolved);

  json broken = shell::resolved_acl_to_json(*resolved);
  broken["allowed"]["do_that"][0]["windows"] = "main";
  EXPECT_FALSE(shell::resolved_acl_from_json(broken).ok());
  json no_indicator = shell::resolved_acl_to_json(*resolved);
  // A missing indicator must be an error and not count as false, since false lets the
  // application's own local commands through without an entry.
  no_indicator.erase("hasAppManifest");
  EXPECT_FALSE(shell::resolved_acl_from_json(no_indicator).ok());
}

}  // namespace
