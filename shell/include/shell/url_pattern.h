#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/result.h"

namespace shell {

// The components of a URL pattern or of a URL to match, as the URL Pattern standard's
// URLPatternInit dictionary: a missing member is nothing, which differs from an empty one.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

struct UrlPatternOptions {
  // Match the pathname, search and hash components without regard to case.
  bool ignore_case = false;
};

// What was matched: a URL string or an init dictionary.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

// The match of one component: the component's text and each group by name ("0", "1", ... for
// unnamed groups), in the order of the pattern; a group that took no part is nothing.
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  friend bool operator==(const UrlPatternComponentResult&,
                         const UrlPatternComponentResult&) = default;
};

struct UrlPatternResult {
  // The input, then the base URL string when one was given with a string input.
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

// A compiled URL pattern after the WHATWG URL Pattern standard.
//
// Each component is compiled from its pattern text: fixed text (canonicalised like the
// component of a URL), named groups ":name", unnamed regular-expression groups "(...)",
// wildcards "*", braced groups "{...}" and the modifiers "?", "*" and "+". Regular expressions
// follow ECMAScript syntax in its Unicode-sets mode ("v" flag); back references are not
// supported (patterns using them fail to compile). Matching never backtracks: its time is
// bounded by pattern size times input length (once more times input length for a lookaround).
//
// Every failure is a value. Where the standard throws a TypeError, the error text starts
// with "TypeError: ". Objects are immutable and cheap to copy.
class UrlPattern {
 public:
  // A constructor string such as "https://example.com/:category/*", optionally relative to
  // `base_url`. Without a base the string must name a protocol.
  static Result<UrlPattern> create(std::string_view pattern,
                                   std::optional<std::string_view> base_url = std::nullopt,
                                   UrlPatternOptions options = {});
  // Components given one by one; a missing component matches anything unless one comes from
  // `init.base_url`.
  static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

  // Whether `input` (a URL, against `base` when given) matches every component. A URL that
  // does not parse matches nothing.
  [[nodiscard]] Result<bool> test(std::string_view input,
                                  std::optional<std::string_view> base = std::nullopt) const;
  // The init form; `base` must be nothing (the init carries its own base_url), else a
  // TypeError. Components that fail to canonicalise match nothing.
  [[nodiscard]] Result<bool> test(const UrlPatternInit& input,
                                  std::optional<std::string_view> base = std::nullopt) const;

  // Like test, with the matched components and groups; nothing when there is no match.
  [[nodiscard]] Result<std::optional<UrlPatternResult>> exec(
      std::string_view input, std::optional<std::string_view> base = std::nullopt) const;
  [[nodiscard]] Result<std::optional<UrlPatternResult>> exec(
      const UrlPatternInit& input, std::optional<std::string_view> base = std::nullopt) const;

  // The normalised pattern text of each component.
  [[nodiscard]] const std::string& protocol() const;
  [[nodiscard]] const std::string& username() const;
  [[nodiscard]] const std::string& password() const;
  [[nodiscard]] const std::string& hostname() const;
  [[nodiscard]] const std::string& port() const;
  [[nodiscard]] const std::string& pathname() const;
  [[nodiscard]] const std::string& search() const;
  [[nodiscard]] const std::string& hash() const;

  // Whether any component holds a regular-expression group.
  [[nodiscard]] bool has_regexp_groups() const;

  struct Compiled;

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace shell
