#pragma once

// Permission manifests, capabilities and the resolved access lists, as plain data. Resolving
// happens when a program is built; the result travels as JSON into the program image and is
// compiled into CommandAccessTables (shell/command_access.h) at start-up.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace shell {

// The manifest key under which a program's own commands are described. Its commands are keyed
// by their bare name; every other manifest's commands are keyed "plugin:<module>|<command>".
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// One permission: the commands it allows or denies (names without module prefix).
struct PermissionEntry {
  std::string id;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allow_scope;
  std::optional<std::vector<nlohmann::json>> deny_scope;

  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

// A named, ordered set of permission references ("<manifest>:<id>", or a bare id of the same
// manifest).
struct PermissionGroup {
  std::string id;
  std::string description;
  std::vector<std::string> members;

  friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry> permissions;  // by id
  std::map<std::string, PermissionGroup> groups;       // named groups besides the default
  std::optional<nlohmann::json> global_scope_schema;

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// By manifest key, in byte order.
using ManifestTable = std::map<std::string, PermissionManifest>;

// One way in which a command may be called, with its patterns still as text.
struct AccessEntrySource {
  std::optional<std::string> remote_url;  // nothing: pages served by the app page scheme
  std::vector<std::string> windows;       // glob patterns of window labels
  std::vector<std::string> webviews;      // glob patterns of web-view labels
  std::optional<std::uint64_t> scope_id;

  friend bool operator==(const AccessEntrySource&, const AccessEntrySource&) = default;
};

// Scope values named by a scope id, or granted globally for one manifest.
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;

  friend bool operator==(const ScopeValues&, const ScopeValues&) = default;
};

// Command key -> the ordered ways it may be called.
using AccessListSources = std::map<std::string, std::vector<AccessEntrySource>>;

// The resolved permission configuration of a program.
struct ResolvedAcl {
  ManifestTable manifests;
  AccessListSources allowed;
  AccessListSources denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> global_scopes;
  bool has_app_manifest = false;

  friend bool operator==(const ResolvedAcl&, const ResolvedAcl&) = default;
};

// The JSON form in which a resolved configuration is stored, and back. Reading checks the
// shape and reports the first field that does not fit.
nlohmann::json resolved_acl_to_json(const ResolvedAcl& acl);
Result<ResolvedAcl> resolved_acl_from_json(const nlohmann::json& json);

// A capability: which windows (and web views), showing which pages, get which permissions.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;                     // pages of the app page scheme
  std::vector<std::string> remote_urls;  // URL patterns of remote pages
  std::vector<std::string> permissions;  // references; a bare id names the program's own
};

// Manifests as written: "key", "commands" (each gets "allow-<name>" and "deny-<name>", with
// every "_" of the name turned into "-"), optional "permissions" (further entries: "id",
// "allow", "deny", "allowScope", "denyScope") and optional "default" (the default group's
// members).
Result<std::pair<std::string, PermissionManifest>> manifest_from_json(const nlohmann::json& json);

// Capabilities as written: "identifier", "windows", optional "webviews", "local" (default true),
// optional "remote": {"urls": [...]}, "permissions".
Result<Capability> capability_from_json(const nlohmann::json& json);

// "allow-" or "deny-" followed by the command name with "_" turned into "-".
std::string permission_id(std::string_view prefix, std::string_view command);

// The command key of `command` described by the manifest `manifest_key`.
std::string command_key(std::string_view manifest_key, std::string_view command);

// Resolves the capabilities, in the order given, against the manifests: every reference is
// expanded (groups recursively) and every command that a resolved permission allows or denies
// gets one entry per page context of the capability (local first, then each remote URL in
// order). Entries are never merged. An unknown reference, a cycle of groups, or a granted
// permission that carries a scope is an error.
Result<ResolvedAcl> resolve_capabilities(ManifestTable manifests,
                                         const std::vector<Capability>& capabilities);

}  // namespace shell
