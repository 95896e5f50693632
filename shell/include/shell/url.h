#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

// A URL record after the WHATWG URL Standard, with the getters and setters of its URL
// interface. Parsing and every setter follow the standard's basic URL parser; a failure is a
// value, never an exception.
class Url {
 public:
  // The basic URL parser on `input` with an optional base. The error text names why parsing
  // failed (for people; callers compare only success).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  // Convenience: parse `base` first, then `input` against it.
  static Result<Url> parse(std::string_view input, std::string_view base);
  // Whether `input` (against an optional base) parses.
  static bool can_parse(std::string_view input, const Url* base = nullptr);

  // The URL interface's getters, serialised as the standard says.
  [[nodiscard]] std::string href() const;
  [[nodiscard]] std::string origin() const;    // "null" for opaque origins
  [[nodiscard]] std::string protocol() const;  // scheme followed by ":"
  [[nodiscard]] const std::string& username() const { return username_; }
  [[nodiscard]] const std::string& password() const { return password_; }
  [[nodiscard]] std::string host() const;  // host and ":" port when a port is present
  [[nodiscard]] std::string hostname() const;
  [[nodiscard]] std::string port() const;  // "" when absent
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;  // "" or "?" followed by the query
  [[nodiscard]] std::string hash() const;    // "" or "#" followed by the fragment

  // The URL interface's setters (state-override parsing). Like the standard's setters they
  // leave the URL unchanged where the standard says so; they report nothing.
  void set_href(std::string_view value);  // leaves the URL unchanged when `value` fails to parse
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // Components of the record itself.
  [[nodiscard]] const std::string& scheme() const { return scheme_; }
  [[nodiscard]] bool is_special() const;
  [[nodiscard]] bool has_host() const { return host_.has_value(); }
  // The serialised host ("" for an empty host), or nothing when the URL has no host.
  [[nodiscard]] const std::optional<std::string>& host_serialized() const { return host_; }
  [[nodiscard]] const std::optional<std::uint16_t>& port_number() const { return port_; }
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
  [[nodiscard]] const std::optional<std::string>& query() const { return query_; }
  [[nodiscard]] const std::optional<std::string>& fragment() const { return fragment_; }
  [[nodiscard]] bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised form
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // the path segments; one element holding the opaque path
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The standard's default port of a special scheme, or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace shell
