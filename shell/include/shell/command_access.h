#pragma once

// The command-access check: which window, showing which page, may call which command. The
// tables are compiled once from a resolved configuration (shell/acl.h) and only read after.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl.h"
#include "shell/glob.h"
#include "shell/result.h"
#include "shell/url.h"
#include "shell/url_pattern.h"

namespace shell {

// A URL pattern of remote pages, compiled, with the text it came from.
struct RemoteUrlPattern {
  UrlPattern pattern;
  std::string source;
};

// One way in which a command may be called: the page context and the labels of the callers.
struct AccessEntry {
  std::optional<RemoteUrlPattern> remote;  // nothing: pages served by the app page scheme
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope_id;
};

// Command key -> the ordered ways it may be called.
using AccessTable = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

// The compiled permission tables.
class CommandAccessTables {
 public:
  // Compiles every pattern: the manifests in key order, then the access lists key by key, each
  // list in stored order. The first pattern that does not compile is the error.
  static Result<CommandAccessTables> compile(ResolvedAcl acl);

  [[nodiscard]] const ManifestTable& manifest_table() const { return manifests_; }
  [[nodiscard]] const AccessTable& command_access_table() const { return allowed_; }
  [[nodiscard]] const AccessTable& denied_command_table() const { return denied_; }
  [[nodiscard]] const std::map<std::uint64_t, ScopeValues>& command_scope_table() const {
    return command_scopes_;
  }
  [[nodiscard]] const std::map<std::string, ScopeValues>& global_scope_table() const {
    return global_scopes_;
  }
  // True when the manifests hold the program's own manifest; then the program's own commands
  // are checked like every other, from local pages too.
  [[nodiscard]] bool has_app_manifest() const { return has_app_manifest_; }
  // True when no remote pattern looks at more of a page's URL than its scheme, host and port
  // (every other component is the full wildcard): then every page of one origin gets the same
  // answers.
  [[nodiscard]] bool origin_only() const { return origin_only_; }

 private:
  CommandAccessTables() = default;

  ManifestTable manifests_;
  AccessTable allowed_;
  AccessTable denied_;
  std::map<std::uint64_t, ScopeValues> command_scopes_;
  std::map<std::string, ScopeValues> global_scopes_;
  bool has_app_manifest_ = false;
  bool origin_only_ = true;
};

// Who calls: the label of the calling window (its web view carries the same label), the URL of
// the calling document, and whether that document is served by the shell's app page scheme.
struct CommandCaller {
  std::string_view window_label;
  const Url* page_url;
  bool local;
};

// Admits the call when no entry of the denied table fits and an entry of the allowed table
// under `command_key` fits: its context matches the page (local entry and local page, or remote
// entry whose pattern matches the page URL) and one of its window or web-view patterns matches
// the label. Otherwise the error "Command <key> not allowed by ACL".
Result<void> check_command_access(const CommandAccessTables& tables, std::string_view command_key,
                                  const CommandCaller& caller);

// The part of a caller's page that decides its answers: with origin-only tables the page's
// scheme, host and port (or that it is local, or has no URL), else its whole URL. Two pages
// with the same scope get the same answer for every command.
std::string admission_scope(const CommandAccessTables& tables, const Url* page_url, bool local);

// Every command one caller may call, resolved once from the tables for one window label and
// one page, so that each call is answered by a lookup. For every key it gives the answer that
// check_command_access gives that caller.
class AdmittedCommands {
 public:
  static AdmittedCommands resolve(const CommandAccessTables& tables, const CommandCaller& caller);

  [[nodiscard]] bool admits(std::string_view command_key) const;
  // Admitted, or the error "Command <key> not allowed by ACL".
  [[nodiscard]] Result<void> check(std::string_view command_key) const;

 private:
  std::vector<std::string> admitted_;  // sorted
  // Without the program's own manifest a local page may call every own command the denied
  // table does not refuse it, whether the tables name it or not.
  bool own_commands_unchecked_ = false;
  std::vector<std::string> denied_;  // sorted; only kept for `own_commands_unchecked_`
};

// Compiles the text of a remote-page pattern. The text is read as a URL; a path that is
// missing, empty or "/" becomes "*", and a query or fragment that is missing or empty becomes
// "*"; so "https://host" admits every page of that origin, like "https://host/*".
Result<UrlPattern> compile_remote_url_pattern(std::string_view text);

}  // namespace shell
