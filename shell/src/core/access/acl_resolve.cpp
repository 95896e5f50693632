// Manifests and capabilities as written, and their resolution into access lists.
#include <algorithm>
#include <utility>

#include "json_fields.h"
#include "shell/acl.h"

namespace shell {
namespace {

using nlohmann::json;

// check_command_access tests for this same text to tell a plugin command from the program's own,
// so the two must stay equal.
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kCoreModulePrefix = "core:";

// Refuses a second entry with the same id instead of replacing the first, so generated and written
// permissions of one manifest share a single set of names.
Result<void> add_permission(PermissionManifest& manifest, PermissionEntry entry,
                            const std::string& where) {
  if (manifest.permissions.contains(entry.id)) {
    return Error{where + ": permission " + entry.id + " is defined twice"};
  }
  // The id is copied first because the entry is moved into the map together with its own id, which
  // must stay filled in.
  std::string id = entry.id;
  manifest.permissions.emplace(std::move(id), std::move(entry));
  return {};
}

// A permission that a capability grants, with the manifest that describes it.
struct GrantedPermission {
  // Both pointers lead into the manifest table given to Expander, so they hold only while that
  // table lives and its entries stay in place.
  const std::string* manifest_key;
  const PermissionEntry* entry;
};

// Flattens a permission reference into single permissions by walking groups depth first. stack_
// names the groups now open, from the outermost to the current one. An error returns without
// unwinding it, so an Expander is finished after its first failure; resolve_capabilities gives up
// at that point too.
class Expander {
 public:
  explicit Expander(const ManifestTable& manifests) : manifests_(manifests) {}

  // Expands `reference`, read in the manifest `context` when it is a bare id.
  Result<void> expand(std::string_view context, std::string_view reference,
                      std::vector<GrantedPermission>& out) {
    std::string manifest_key(context);
    std::string id(reference);
    // The split is at the last colon because a manifest key may itself contain one:
    // "core:window:allow-close" becomes manifest "core:window" and id "allow-close".
    if (const auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      manifest_key = std::string(reference.substr(0, colon));
      id = std::string(reference.substr(colon + 1));
    }
    // The qualified name also serves the cycle test below, where equal ids from different
    // manifests must not be confused.
    const std::string full = manifest_key + ":" + id;
    const auto manifest = manifests_.find(manifest_key);
    if (manifest == manifests_.end()) {
      return Error{"unknown permission " + full + " (no manifest " + manifest_key + ")"};
    }
    const PermissionGroup* group = nullptr;
    // A default group takes precedence over a named group or permission called "default". Without
    // one, the id is looked up like any other.
    if (id == "default" && manifest->second.default_group) {
      group = &*manifest->second.default_group;
    } else if (const auto named = manifest->second.groups.find(id);
               named != manifest->second.groups.end()) {
      group = &named->second;
    }
    if (group == nullptr) {
      const auto permission = manifest->second.permissions.find(id);
      if (permission == manifest->second.permissions.end()) {
        return Error{"unknown permission " + full};
      }
      out.push_back({&manifest->first, &permission->second});
      return {};
    }
    // Only groups still open count. If a includes b and b includes a, the stack is [a, b] when a
    // comes up again, and expansion stops. A group reached twice along separate branches is
    // allowed and adds its permissions twice.
    if (std::find(stack_.begin(), stack_.end(), full) != stack_.end()) {
      return Error{"permission group " + full + " includes itself"};
    }
    stack_.push_back(full);
    for (const std::string& member : group->members) {
      // Bare member ids are read in the manifest that defines the group, not in the one that
      // referred to it.
      auto expanded = expand(manifest->first, member, out);
      if (!expanded) {
        return expanded;
      }
    }
    stack_.pop_back();
    return {};
  }

 private:
  const ManifestTable& manifests_;
  std::vector<std::string> stack_;
};

}  // namespace

// Underscores become dashes in the command part only: "allow" and "read_file" give
// "allow-read-file".
std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += '-';
  for (const char c : command) {
    id += c == '_' ? '-' : c;
  }
  return id;
}

// Builds the key under which the access tables store a command. The program's own commands keep
// their bare name, while "close" from manifest "core:window" becomes "plugin:window|close" and
// "get" from "store" becomes "plugin:store|get".
std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == kAppManifestKey) {
    return std::string(command);
  }
  std::string_view module = manifest_key;
  if (module.starts_with(kCoreModulePrefix)) {
    module.remove_prefix(kCoreModulePrefix.size());
  }
  std::string key(kPluginPrefix);
  key += module;
  key += '|';
  key += command;
  return key;
}

// Reads the key first, since later errors name it. Permissions come from two sources, generated
// from "commands" and written out under "permissions", and the first error discards the whole
// manifest.
Result<std::pair<std::string, PermissionManifest>> manifest_from_json(const json& value) {
  if (!value.is_object()) {
    return Error{"manifest: expected an object"};
  }
  auto key = access::required_string(value, "key", "manifest");
  if (!key) {
    return key.error();
  }
  const std::string where = "manifest " + *key;
  PermissionManifest manifest;
  auto commands = access::string_list(value, "commands", where);
  if (!commands) {
    return commands.error();
  }
  // Each command yields one permission that allows it and one that denies it. Because ids turn
  // underscores into dashes, listing both "a_b" and "a-b" produces "allow-a-b" twice and is
  // refused.
  for (const std::string& command : *commands) {
    for (const auto& [prefix, allow] : {std::pair{"allow", true}, std::pair{"deny", false}}) {
      PermissionEntry entry;
      entry.id = permission_id(prefix, command);
      (allow ? entry.allowed_commands : entry.denied_commands).push_back(command);
      auto added = add_permission(manifest, std::move(entry), where);
      if (!added) {
        return added.error();
      }
    }
  }
  if (const auto extra = value.find("permissions"); extra != value.end()) {
    if (!extra->is_array()) {
      return Error{where + ": \"permissions\" must be an array"};
    }
    for (const json& item : *extra) {
      if (!item.is_object()) {
        return Error{where + ": every permission must be an object"};
      }
      PermissionEntry entry;
      auto id = access::required_string(item, "id", where);
      if (!id) {
        return id.error();
      }
      entry.id = std::move(*id);
      const std::string entry_where = where + " permission " + entry.id;
      auto allow = access::string_list(item, "allow", entry_where);
      if (!allow) {
        return allow.error();
      }
      auto deny = access::string_list(item, "deny", entry_where);
      if (!deny) {
        return deny.error();
      }
      entry.allowed_commands = std::move(*allow);
      entry.denied_commands = std::move(*deny);
      // A missing field leaves the scope unset, whereas an empty array sets it.
      // resolve_capabilities asks only whether a scope is set, so even an empty one makes the
      // grant fail.
      for (const auto& [field, target] : {std::pair{"allowScope", &entry.allow_scope},
                                          std::pair{"denyScope", &entry.deny_scope}}) {
        const auto scope = item.find(field);
        if (scope == item.end()) {
          continue;
        }
        if (!scope->is_array()) {
          return Error{entry_where + ": \"" + field + "\" must be an array"};
        }
        *target = scope->get<std::vector<json>>();
      }
      auto added = add_permission(manifest, std::move(entry), where);
      if (!added) {
        return added.error();
      }
    }
  }
  // An empty list still creates the group, and a reference to it then expands to nothing without
  // an error.
  if (value.contains("default")) {
    auto members = access::string_list(value, "default", where);
    if (!members) {
      return members.error();
    }
    manifest.default_group = PermissionGroup{"default", "", std::move(*members)};
  }
  return std::pair{std::move(*key), std::move(manifest)};
}

// The lists may each be missing in the JSON. What the capability needs as a whole is checked at
// the end, once every field has been read.
Result<Capability> capability_from_json(const json& value) {
  if (!value.is_object()) {
    return Error{"capability: expected an object"};
  }
  Capability capability;
  auto identifier = access::required_string(value, "identifier", "capability");
  if (!identifier) {
    return identifier.error();
  }
  capability.identifier = std::move(*identifier);
  const std::string where = "capability " + capability.identifier;
  for (const auto& [field, target] :
       {std::pair{"windows", &capability.windows}, std::pair{"webviews", &capability.webviews},
        std::pair{"permissions", &capability.permissions}}) {
    auto list = access::string_list(value, field, where);
    if (!list) {
      return list.error();
    }
    *target = std::move(*list);
  }
  // When the field is absent, the value that Capability starts with stands.
  if (const auto local = value.find("local"); local != value.end()) {
    if (!local->is_boolean()) {
      return Error{where + ": \"local\" must be true or false"};
    }
    capability.local = local->get<bool>();
  }
  if (const auto remote = value.find("remote"); remote != value.end()) {
    if (!remote->is_object()) {
      return Error{where + ": \"remote\" must be an object"};
    }
    auto urls = access::string_list(*remote, "urls", where + " remote");
    if (!urls) {
      return urls.error();
    }
    capability.remote_urls = std::move(*urls);
  }
  // One of the two lists is enough, because label_fits accepts a match in either.
  if (capability.windows.empty() && capability.webviews.empty()) {
    return Error{where + ": names no window and no web view"};
  }
  // Without a local or a remote context, resolve_capabilities would produce no entries, and the
  // capability would have no effect.
  if (!capability.local && capability.remote_urls.empty()) {
    return Error{where + ": admits neither local nor remote pages"};
  }
  return capability;
}

// Turns capabilities into one list of entries per command key, for allowed and for denied
// commands. The first bad reference fails the whole resolution.
Result<ResolvedAcl> resolve_capabilities(ManifestTable manifests,
                                         const std::vector<Capability>& capabilities) {
  ResolvedAcl acl;
  acl.manifests = std::move(manifests);
  acl.has_app_manifest = acl.manifests.contains(std::string(kAppManifestKey));
  // The expander keeps a reference to the table, so it is created only after the manifests have
  // moved to their final place in acl.
  Expander expander(acl.manifests);
  for (const Capability& capability : capabilities) {
    const std::string where = "capability " + capability.identifier + ": ";
    // One entry source for local pages and one for each remote URL, all with the same windows and
    // web views. A local capability with two URLs thus has three, and a permission allowing one
    // command adds three entries under that command's key.
    std::vector<AccessEntrySource> contexts;
    if (capability.local) {
      contexts.push_back({std::nullopt, capability.windows, capability.webviews, std::nullopt});
    }
    for (const std::string& url : capability.remote_urls) {
      contexts.push_back({url, capability.windows, capability.webviews, std::nullopt});
    }
    for (const std::string& reference : capability.permissions) {
      std::vector<GrantedPermission> granted;
      // References in a capability without a manifest key are looked up in the program's own
      // manifest.
      auto expanded = expander.expand(kAppManifestKey, reference, granted);
      if (!expanded) {
        return Error{where + expanded.error().text};
      }
      for (const GrantedPermission& permission : granted) {
        // Failing here keeps a scoped permission from being granted as if it had no limits.
        if (permission.entry->allow_scope || permission.entry->deny_scope) {
          return Error{where + "permission " + *permission.manifest_key + ":" +
                       permission.entry->id +
                       " carries a scope, and scoped grants are not "
                       "supported"};
        }
        for (const auto& [commands, table] :
             {std::pair{&permission.entry->allowed_commands, &acl.allowed},
              std::pair{&permission.entry->denied_commands, &acl.denied}}) {
          for (const std::string& command : *commands) {
            // Entries are appended, so grants of the same command from several capabilities add
            // up.
            auto& list = (*table)[command_key(*permission.manifest_key, command)];
            list.insert(list.end(), contexts.begin(), contexts.end());
          }
        }
      }
    }
  }
  return acl;
}

}  // namespace shell
