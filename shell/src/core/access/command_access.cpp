/*
 * Turns the allow and deny lists of a resolved ACL into tables of compiled window-label and URL
 * patterns, and answers from them whether a caller may run a command. Compilation comes first and
 * ends at the first pattern that fails, so no partly filled tables are handed out. A question can
 * then be answered directly from the tables, or a caller's answers can be worked out once and
 * looked up by command key afterwards. Both ways share the same matching helpers and must agree.
 * The scope string tells which pages get the same answers, so it depends on what the compiled
 * patterns look at.
 */
#include "shell/command_access.h"

#include <algorithm>
#include <utility>

namespace shell {
namespace {

Result<std::vector<GlobPattern>> compile_globs(const std::vector<std::string>& sources,
                                               std::string_view what) {
  std::vector<GlobPattern> patterns;
  patterns.reserve(sources.size());
  for (const std::string& source : sources) {
    auto pattern = GlobPattern::compile(source);
    if (!pattern) {
      return Error{std::string(what) + " pattern \"" + source +
                   "\" does not compile: " + pattern.error().text};
    }
    patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

Result<AccessTable> compile_table(const AccessListSources& sources) {
  AccessTable table;
  for (const auto& [key, entries] : sources) {
    // Creates the key even when it has no entries; such a key fits no caller, just like an absent
    // one.
    std::vector<AccessEntry>& list = table[key];
    list.reserve(entries.size());
    for (const AccessEntrySource& source : entries) {
      AccessEntry entry;
      if (source.remote_url) {
        auto pattern = compile_remote_url_pattern(*source.remote_url);
        if (!pattern) {
          return Error{"URL pattern \"" + *source.remote_url +
                       "\" does not compile: " + pattern.error().text};
        }
        entry.remote = RemoteUrlPattern{std::move(*pattern), *source.remote_url};
      }
      auto windows = compile_globs(source.windows, "window");
      if (!windows) {
        return windows.error();
      }
      entry.windows = std::move(*windows);
      auto webviews = compile_globs(source.webviews, "web-view");
      if (!webviews) {
        return webviews.error();
      }
      entry.webviews = std::move(*webviews);
      entry.scope_id = source.scope_id;
      list.push_back(std::move(entry));
    }
  }
  return table;
}

// An entry without a remote pattern fits local callers only, and one with a pattern fits only
// non-local callers whose page URL is known. A local page therefore never gains from a remote
// entry, even if its URL would match.
bool context_fits(const AccessEntry& entry, const CommandCaller& caller) {
  if (!entry.remote) {
    return caller.local;
  }
  if (caller.local || caller.page_url == nullptr) {
    return false;
  }
  const Result<bool> matched = entry.remote->pattern.test(caller.page_url->href());
  return matched.ok() && *matched;
}

// One matching pattern from either list is enough; an entry with both lists empty fits no window.
bool label_fits(const AccessEntry& entry, std::string_view label) {
  const auto matches = [label](const GlobPattern& pattern) { return pattern.matches(label); };
  // Every window holds one web view under the window's own label.
  return std::any_of(entry.webviews.begin(), entry.webviews.end(), matches) ||
         std::any_of(entry.windows.begin(), entry.windows.end(), matches);
}

// Context and label must fit within the same entry: one entry's URL and another's window do not
// add up to a match.
bool any_entry_fits(const AccessTable& table, std::string_view key, const CommandCaller& caller) {
  const auto found = table.find(key);
  if (found == table.end()) {
    return false;
  }
  return std::any_of(found->second.begin(), found->second.end(), [&](const AccessEntry& entry) {
    return context_fits(entry, caller) && label_fits(entry, caller.window_label);
  });
}

Error refusal(std::string_view command_key) {
  return Error{"Command " + std::string(command_key) + " not allowed by ACL"};
}

// Whether the pattern looks at nothing of a URL but its scheme, host and port. A path of "/*"
// is as good as "*" when the scheme is a fixed special one: such URLs' paths all begin with "/".
bool origin_only_pattern(const UrlPattern& pattern) {
  for (const std::string* component :
       {&pattern.username(), &pattern.password(), &pattern.search(), &pattern.hash()}) {
    if (*component != "*") {
      return false;
    }
  }
  if (pattern.pathname() == "*") {
    return true;
  }
  const std::string& scheme = pattern.protocol();
  const bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
                       scheme == "ftp" || scheme == "file";
  return special && pattern.pathname() == "/*";
}

bool origin_only_table(const AccessTable& table) {
  for (const auto& [key, entries] : table) {
    (void)key;
    for (const AccessEntry& entry : entries) {
      // Entries without a remote pattern never read a URL, so they cannot make the table depend on
      // more than the origin.
      if (entry.remote && !origin_only_pattern(entry.remote->pattern)) {
        return false;
      }
    }
  }
  return true;
}

bool own_command(std::string_view command_key) {
  return !command_key.starts_with("plugin:");
}

// Binary search: `sorted` must be in ascending order, or present keys may be missed.
bool sorted_contains(const std::vector<std::string>& sorted, std::string_view key) {
  const auto found =
      std::lower_bound(sorted.begin(), sorted.end(), key,
                       [](const std::string& a, std::string_view b) { return a < b; });
  return found != sorted.end() && *found == key;
}

}  // namespace

Result<CommandAccessTables> CommandAccessTables::compile(ResolvedAcl acl) {
  CommandAccessTables tables;
  tables.manifests_ = std::move(acl.manifests);
  auto allowed = compile_table(acl.allowed);
  if (!allowed) {
    return allowed.error();
  }
  tables.allowed_ = std::move(*allowed);
  auto denied = compile_table(acl.denied);
  if (!denied) {
    return denied.error();
  }
  tables.denied_ = std::move(*denied);
  tables.command_scopes_ = std::move(acl.command_scopes);
  tables.global_scopes_ = std::move(acl.global_scopes);
  tables.has_app_manifest_ = acl.has_app_manifest;
  // Needs both tables in place. The deny table counts too, as a denial tied to a path makes the
  // answer differ between pages of one origin.
  tables.origin_only_ = origin_only_table(tables.allowed_) && origin_only_table(tables.denied_);
  return tables;
}

Result<void> check_command_access(const CommandAccessTables& tables, std::string_view command_key,
                                  const CommandCaller& caller) {
  // Denials come first, so they override both an allow entry and the unchecked access of own
  // commands below.
  if (any_entry_fits(tables.denied_command_table(), command_key, caller)) {
    return refusal(command_key);
  }
  // Without the program's own manifest its own commands are not described by the tables, and
  // its own (local) pages may call them unchecked.
  if (!tables.has_app_manifest() && own_command(command_key) && caller.local) {
    return {};
  }
  if (any_entry_fits(tables.command_access_table(), command_key, caller)) {
    return {};
  }
  return refusal(command_key);
}

// Equal strings mean equal answers for the same window label. The label is not part of the string,
// so answers for different windows must be kept apart.
std::string admission_scope(const CommandAccessTables& tables, const Url* page_url, bool local) {
  if (local) {
    return "local";
  }
  // A remote caller without a URL fits no entry, so such callers can share one scope.
  if (page_url == nullptr) {
    return "none";
  }
  if (!tables.origin_only()) {
    return "url " + page_url->href();
  }
  // The components an origin-only pattern compares, as it reads them from the page's URL.
  return "origin " + page_url->scheme() + "\n" + page_url->hostname() + "\n" + page_url->port();
}

AdmittedCommands AdmittedCommands::resolve(const CommandAccessTables& tables,
                                           const CommandCaller& caller) {
  AdmittedCommands admitted;
  // The table's keys are in order, so the list comes out sorted.
  for (const auto& [key, entries] : tables.command_access_table()) {
    (void)entries;
    if (check_command_access(tables, key, caller).ok()) {
      admitted.admitted_.push_back(key);
    }
  }
  // Own commands missing from the allow table are admitted in this case, so `admitted_` alone
  // cannot answer for them; the denied keys are collected instead.
  admitted.own_commands_unchecked_ = !tables.has_app_manifest() && caller.local;
  if (admitted.own_commands_unchecked_) {
    for (const auto& [key, entries] : tables.denied_command_table()) {
      (void)entries;
      if (any_entry_fits(tables.denied_command_table(), key, caller)) {
        admitted.denied_.push_back(key);
      }
    }
  }
  return admitted;
}

// Must give the answer `check_command_access` would give for the caller passed to `resolve`.
bool AdmittedCommands::admits(std::string_view command_key) const {
  if (own_commands_unchecked_ && own_command(command_key)) {
    return !sorted_contains(denied_, command_key);
  }
  return sorted_contains(admitted_, command_key);
}

Result<void> AdmittedCommands::check(std::string_view command_key) const {
  if (admits(command_key)) {
    return {};
  }
  return refusal(command_key);
}

Result<UrlPattern> compile_remote_url_pattern(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) {
    return Error{"not an absolute URL: " + url.error().text};
  }
  const auto or_wildcard = [](std::string value) {
    return value.empty() ? std::string("*") : value;
  };
  UrlPatternInit init;
  init.protocol = url->scheme();
  // Left unset when empty, so that the component matches anything instead of only an empty user
  // name.
  if (!url->username().empty()) {
    init.username = url->username();
  }
  if (!url->password().empty()) {
    init.password = url->password();
  }
  init.hostname = url->hostname();
  init.port = url->port();
  const std::string path = url->pathname();
  init.pathname = path == "/" ? std::string("*") : or_wildcard(path);
  // An absent and an empty query both become a wildcard.
  init.search = or_wildcard(url->query().value_or(""));
  init.hash = or_wildcard(url->fragment().value_or(""));
  return UrlPattern::create(init);
}

}  // namespace shell
