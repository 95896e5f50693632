// The stored JSON form of a resolved permission configuration.
#include <utility>

#include "json_fields.h"
#include "shell/acl.h"

namespace shell {
namespace {

using nlohmann::json;

// An empty vector becomes [] and not null, so "allow" and "deny" are arrays in every stored
// permission.
json strings(const std::vector<std::string>& values) {
  return json(values);
}

// The braces make a JSON object only because every inner list is a pair that starts with a string.
// An added element of another shape would turn the whole value into an array, which
// group_from_json refuses.
json group_to_json(const PermissionGroup& group) {
  return {{"id", group.id}, {"description", group.description}, {"members", group.members}};
}

// Reads one group and stops at the first field whose helper reports an error. `where` names the
// place in the document and is put in front of the message, so callers extend it as they go
// deeper.
Result<PermissionGroup> group_from_json(const json& value, const std::string& where) {
  if (!value.is_object()) {
    return Error{where + ": expected an object"};
  }
  PermissionGroup group;
  auto id = access::required_string(value, "id", where);
  if (!id) {
    return id.error();
  }
  group.id = std::move(*id);
  auto description = access::optional_string(value, "description", where);
  if (!description) {
    return description.error();
  }
  group.description = std::move(*description);
  auto members = access::string_list(value, "members", where);
  if (!members) {
    return members.error();
  }
  group.members = std::move(*members);
  return group;
}

// Keeps "no scope" apart from "empty scope": nothing is stored as null, an empty vector as [].
// scope_from_json restores the same difference.
json scope_to_json(const std::optional<std::vector<json>>& scope) {
  return scope ? json(*scope) : json(nullptr);
}

// A missing key and a null both read as nothing, while [] reads as a present, empty list. The
// elements are copied as they are, whatever their JSON type; only the array around them is
// checked.
Result<std::optional<std::vector<json>>> scope_from_json(const json& object, const char* key,
                                                         const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    return std::optional<std::vector<json>>{};
  }
  if (!found->is_array()) {
    return Error{where + ": \"" + key + "\" must be an array"};
  }
  return std::optional<std::vector<json>>(found->get<std::vector<json>>());
}

// The id of a permission is stored only as its key in "permissions", and manifest_from_stored
// fills the entry's id from that key. A group carries its id inside its own object as well as in
// the key.
json manifest_to_json(const PermissionManifest& manifest) {
  // Starts as an explicit object because a default json is null: a manifest without permissions
  // would then be stored as null and fail the object check on reading.
  json permissions = json::object();
  for (const auto& [id, entry] : manifest.permissions) {
    permissions[id] = {{"allow", strings(entry.allowed_commands)},
                       {"deny", strings(entry.denied_commands)},
                       {"allowScope", scope_to_json(entry.allow_scope)},
                       {"denyScope", scope_to_json(entry.deny_scope)}};
  }
  json groups = json::object();
  for (const auto& [id, group] : manifest.groups) {
    groups[id] = group_to_json(group);
  }
  return {{"default", manifest.default_group ? group_to_json(*manifest.default_group) : nullptr},
          {"permissions", std::move(permissions)},
          {"groups", std::move(groups)},
          {"globalScopeSchema",
           manifest.global_scope_schema ? *manifest.global_scope_schema : json(nullptr)}};
}

// "permissions" must be present, even if empty. "default", "groups" and "globalScopeSchema" may be
// missing; of these, "default" and the schema may also be null, but a null "groups" is an error.
Result<PermissionManifest> manifest_from_stored(const json& value, const std::string& where) {
  if (!value.is_object()) {
    return Error{where + ": expected an object"};
  }
  PermissionManifest manifest;
  if (const auto group = value.find("default"); group != value.end() && !group->is_null()) {
    auto parsed = group_from_json(*group, where + " default");
    if (!parsed) {
      return parsed.error();
    }
    manifest.default_group = std::move(*parsed);
  }
  const auto permissions = value.find("permissions");
  if (permissions == value.end() || !permissions->is_object()) {
    return Error{where + ": \"permissions\" must be an object"};
  }
  for (const auto& [id, entry] : permissions->items()) {
    // The context grows with each level: for manifest "core" and permission "open" a wrong entry
    // reports "manifest core permission open: expected an object".
    const std::string entry_where = where + " permission " + id;
    if (!entry.is_object()) {
      return Error{entry_where + ": expected an object"};
    }
    PermissionEntry permission;
    permission.id = id;
    auto allow = access::string_list(entry, "allow", entry_where);
    auto deny = access::string_list(entry, "deny", entry_where);
    auto allow_scope = scope_from_json(entry, "allowScope", entry_where);
    auto deny_scope = scope_from_json(entry, "denyScope", entry_where);
    // All four fields are parsed before any is checked, so with several bad ones the error
    // returned is the first in the order allow, deny, allowScope, denyScope. The pointers refer to
    // the local results above, and the error is copied out on return. The dereferences after the
    // loop rely on it having ruled out every failure.
    for (const Error* error : {allow ? nullptr : &allow.error(), deny ? nullptr : &deny.error(),
                               allow_scope ? nullptr : &allow_scope.error(),
                               deny_scope ? nullptr : &deny_scope.error()}) {
      if (error != nullptr) {
        return *error;
      }
    }
    permission.allowed_commands = std::move(*allow);
    permission.denied_commands = std::move(*deny);
    permission.allow_scope = std::move(*allow_scope);
    permission.deny_scope = std::move(*deny_scope);
    manifest.permissions.emplace(id, std::move(permission));
  }
  if (const auto groups = value.find("groups"); groups != value.end()) {
    if (!groups->is_object()) {
      return Error{where + ": \"groups\" must be an object"};
    }
    // The map key comes from the JSON key and the group's own id from its "id" field; the two are
    // not compared.
    for (const auto& [id, group] : groups->items()) {
      auto parsed = group_from_json(group, where + " group " + id);
      if (!parsed) {
        return parsed.error();
      }
      manifest.groups.emplace(id, std::move(*parsed));
    }
  }
  // Any value other than null is kept as the schema without looking at its structure.
  if (const auto schema = value.find("globalScopeSchema");
      schema != value.end() && !schema->is_null()) {
    manifest.global_scope_schema = *schema;
  }
  return manifest;
}

// Writes one array per command. An entry without a remote URL or scope id gets an explicit null,
// which access_lists_from_json reads back as absent.
json access_lists_to_json(const AccessListSources& lists) {
  json out = json::object();
  for (const auto& [key, entries] : lists) {
    // Must start as an array: a command with no entries would otherwise be stored as null, which
    // the reader rejects.
    json list = json::array();
    for (const AccessEntrySource& entry : entries) {
      list.push_back({{"remote", entry.remote_url ? json(*entry.remote_url) : json(nullptr)},
                      {"windows", entry.windows},
                      {"webviews", entry.webviews},
                      {"scope", entry.scope_id ? json(*entry.scope_id) : json(nullptr)}});
    }
    out[key] = std::move(list);
  }
  return out;
}

// Reads the member `key` of the whole stored document, so one function serves both "allowed" and
// "denied". The member must exist even when it holds no commands.
Result<AccessListSources> access_lists_from_json(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_object()) {
    return Error{std::string("stored access lists: \"") + key + "\" must be an object"};
  }
  AccessListSources lists;
  for (const auto& [command, entries] : found->items()) {
    const std::string where = std::string(key) + " " + command;
    if (!entries.is_array()) {
      return Error{where + ": expected an array"};
    }
    // Creates the list before any entry is read, so a command stored with [] stays in the result
    // with an empty list instead of vanishing.
    std::vector<AccessEntrySource>& list = lists[command];
    for (const json& entry : entries) {
      if (!entry.is_object()) {
        return Error{where + ": expected an object per entry"};
      }
      AccessEntrySource source;
      if (const auto remote = entry.find("remote"); remote != entry.end() && !remote->is_null()) {
        if (!remote->is_string()) {
          return Error{where + ": \"remote\" must be a string"};
        }
        source.remote_url = remote->get<std::string>();
      }
      auto windows = access::string_list(entry, "windows", where);
      if (!windows) {
        return windows.error();
      }
      source.windows = std::move(*windows);
      auto webviews = access::string_list(entry, "webviews", where);
      if (!webviews) {
        return webviews.error();
      }
      source.webviews = std::move(*webviews);
      if (const auto scope = entry.find("scope"); scope != entry.end() && !scope->is_null()) {
        // Negative numbers and fractions are refused here, as is a value written like 1.0, which
        // the JSON library holds as floating point.
        if (!scope->is_number_unsigned()) {
          return Error{where + ": \"scope\" must be an unsigned number"};
        }
        source.scope_id = scope->get<std::uint64_t>();
      }
      list.push_back(std::move(source));
    }
  }
  return lists;
}

json scopes_to_json(const ScopeValues& scope) {
  return {{"allow", scope.allow}, {"deny", scope.deny}};
}

// Stricter than scope_from_json: both "allow" and "deny" must be present as arrays, and null is an
// error. scopes_to_json meets this by writing both each time.
Result<ScopeValues> scopes_from_json(const json& value, const std::string& where) {
  if (!value.is_object()) {
    return Error{where + ": expected an object"};
  }
  ScopeValues scope;
  // Each pair joins a key to the address of the vector it fills, so both lists go through the same
  // check.
  for (const auto& [key, target] : {std::pair{"allow", &scope.allow}, {"deny", &scope.deny}}) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_array()) {
      return Error{where + ": \"" + key + "\" must be an array"};
    }
    *target = found->get<std::vector<json>>();
  }
  return scope;
}

}  // namespace

// The inverse of resolved_acl_from_json. All six members are written even when empty, because the
// reader requires each one.
json resolved_acl_to_json(const ResolvedAcl& acl) {
  json manifests = json::object();
  for (const auto& [key, manifest] : acl.manifests) {
    manifests[key] = manifest_to_json(manifest);
  }
  json command_scopes = json::object();
  for (const auto& [id, scope] : acl.command_scopes) {
    // JSON object keys are strings, so the numeric id is written in decimal and parsed back digit
    // by digit on reading.
    command_scopes[std::to_string(id)] = scopes_to_json(scope);
  }
  json global_scopes = json::object();
  for (const auto& [key, scope] : acl.global_scopes) {
    global_scopes[key] = scopes_to_json(scope);
  }
  return {
      {"manifests", std::move(manifests)},          {"allowed", access_lists_to_json(acl.allowed)},
      {"denied", access_lists_to_json(acl.denied)}, {"commandScopes", std::move(command_scopes)},
      {"globalScopes", std::move(global_scopes)},   {"hasAppManifest", acl.has_app_manifest}};
}

// Returns either a complete configuration or the first error met; a partly filled one never leaves
// the function. Members with unknown names are ignored.
Result<ResolvedAcl> resolved_acl_from_json(const json& value) {
  if (!value.is_object()) {
    return Error{"stored access lists: expected an object"};
  }
  ResolvedAcl acl;
  const auto manifests = value.find("manifests");
  if (manifests == value.end() || !manifests->is_object()) {
    return Error{"stored access lists: \"manifests\" must be an object"};
  }
  for (const auto& [key, manifest] : manifests->items()) {
    auto parsed = manifest_from_stored(manifest, "manifest " + key);
    if (!parsed) {
      return parsed.error();
    }
    acl.manifests.emplace(key, std::move(*parsed));
  }
  auto allowed = access_lists_from_json(value, "allowed");
  if (!allowed) {
    return allowed.error();
  }
  acl.allowed = std::move(*allowed);
  auto denied = access_lists_from_json(value, "denied");
  if (!denied) {
    return denied.error();
  }
  acl.denied = std::move(*denied);
  // The flag picks the destination: true keeps the name as a text key for the global scopes, false
  // turns it into a numeric scope id.
  for (const auto& [key, target] :
       {std::pair{"commandScopes", false}, std::pair{"globalScopes", true}}) {
    const auto scopes = value.find(key);
    if (scopes == value.end() || !scopes->is_object()) {
      return Error{std::string("stored access lists: \"") + key + "\" must be an object"};
    }
    for (const auto& [name, scope] : scopes->items()) {
      auto parsed = scopes_from_json(scope, std::string(key) + " " + name);
      if (!parsed) {
        return parsed.error();
      }
      if (target) {
        acl.global_scopes.emplace(name, std::move(*parsed));
        continue;
      }
      std::uint64_t id = 0;
      for (const char c : name) {
        // The bound is tested before multiplying, so the next step cannot wrap. At the largest
        // value let through, 1844674407370955160, a final 9 gives 18446744073709551609, still
        // below UINT64_MAX. For "42" the id goes 0, 4, 42.
        if (c < '0' || c > '9' || id > (UINT64_MAX - 9) / 10) {
          return Error{"commandScopes: \"" + name + "\" is not a scope id"};
        }
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
      }
      // An empty name passes the digit loop without a single check and would otherwise count as id
      // 0.
      if (name.empty()) {
        return Error{"commandScopes: empty scope id"};
      }
      acl.command_scopes.emplace(id, std::move(*parsed));
    }
  }
  // There is no default: a document without this member is refused rather than read as false.
  const auto indicator = value.find("hasAppManifest");
  if (indicator == value.end() || !indicator->is_boolean()) {
    return Error{"stored access lists: \"hasAppManifest\" must be a boolean"};
  }
  acl.has_app_manifest = indicator->get<bool>();
  return acl;
}

}  // namespace shell
