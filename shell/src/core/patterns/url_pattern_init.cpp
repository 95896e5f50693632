/*
 * Resolves a dictionary of URL components against its optional base URL, both for building a
 * pattern and for matching against one. A component is taken from the base only if neither it nor
 * a more significant one was given, much as a relative link replaces the tail of its base. The
 * given values are then processed one by one, protocol first, because the port and the pathname
 * are treated according to the resulting protocol. The first value that fails ends the work with
 * its error.
 */
#include "url_pattern_init.h"

#include <optional>
#include <utility>

#include "shell/url.h"
#include "url_canonicalize.h"

namespace shell::patterns {

// Puts a backslash before each such character, so "/a(b)" becomes "/a\(b\)" and matches those
// brackets literally.
std::string escape_pattern_text(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) {
      result += '\\';
    }
    result += c;
  }
  return result;
}

namespace {

std::string base_url_string(std::string_view input, InitType type) {
  return type == InitType::Pattern ? escape_pattern_text(input) : std::string(input);
}

// In pattern text the slash may follow an escape or a group opener, so "\/a" and "{/a}?" are
// absolute as well. For a URL only a leading slash counts.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) {
    return false;
  }
  if (input[0] == '/') {
    return true;
  }
  if (type == InitType::Url || input.size() < 2) {
    return false;
  }
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::string_view strip_prefix(std::string_view value, char prefix) {
  if (!value.empty() && value.front() == prefix) {
    value.remove_prefix(1);
  }
  return value;
}

Result<std::string> process_protocol(std::string_view value, InitType type) {
  // Accepts the form with the colon, "https:", and removes a single one.
  if (!value.empty() && value.back() == ':') {
    value.remove_suffix(1);
  }
  if (type == InitType::Pattern) {
    return std::string(value);
  }
  return canonicalize_protocol(value);
}

Result<std::string> process_pathname(std::string_view value, std::string_view protocol,
                                     InitType type) {
  if (type == InitType::Pattern) {
    return std::string(value);
  }
  // An unknown protocol is treated like a special one, so the path is canonicalised as a standard
  // path.
  if (protocol.empty() || is_special_scheme(protocol)) {
    return canonicalize_pathname(value);
  }
  return canonicalize_opaque_pathname(value);
}

// Stores a processed value, or passes its error on.
bool store(std::optional<std::string>& target, Result<std::string> value, Error& error) {
  if (!value) {
    error = value.error();
    return false;
  }
  target = std::move(*value);
  return true;
}

}  // namespace

Result<UrlPatternInit> process_url_pattern_init(const UrlPatternInit& init, InitType type,
                                                const UrlPatternInit& defaults) {
  UrlPatternInit result = defaults;
  result.base_url.reset();

  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) {
      return Error{"TypeError: invalid base URL \"" + *init.base_url + "\""};
    }
    base = std::move(*parsed);
    // Each flag includes the one before it, so a given component also blocks inheritance of those
    // after it. With only a pathname given, protocol, hostname and port come from the base, while
    // search and hash do not.
    const bool protocol = init.protocol.has_value();
    const bool hostname = protocol || init.hostname.has_value();
    const bool port = hostname || init.port.has_value();
    const bool pathname = port || init.pathname.has_value();
    const bool search = pathname || init.search.has_value();
    const bool hash = search || init.hash.has_value();
    if (!protocol) {
      result.protocol = base_url_string(base->scheme(), type);
    }
    // The credentials depend on protocol, hostname and port but not on the pathname. Patterns
    // never inherit them, so they end up as wildcards there unless given.
    const bool username = port || init.username.has_value();
    if (type != InitType::Pattern && !username) {
      result.username = base_url_string(base->username(), type);
    }
    if (type != InitType::Pattern && !username && !init.password.has_value()) {
      result.password = base_url_string(base->password(), type);
    }
    if (!hostname) {
      result.hostname = base_url_string(base->host_serialized().value_or(""), type);
    }
    if (!port) {
      // Needs no escaping, since a parsed port is only digits or empty.
      result.port = base->port();
    }
    if (!pathname) {
      result.pathname = base_url_string(base->pathname(), type);
    }
    if (!search) {
      result.search = base_url_string(base->query().value_or(""), type);
    }
    if (!hash) {
      result.hash = base_url_string(base->fragment().value_or(""), type);
    }
  }

  Error error;
  if (init.protocol && !store(result.protocol, process_protocol(*init.protocol, type), error)) {
    return error;
  }
  const auto pass_or = [type](const std::string& value, auto canonicalize) -> Result<std::string> {
    if (type == InitType::Pattern) {
      return value;
    }
    return canonicalize(value);
  };
  if (init.username &&
      !store(result.username, pass_or(*init.username, canonicalize_username), error)) {
    return error;
  }
  if (init.password &&
      !store(result.password, pass_or(*init.password, canonicalize_password), error)) {
    return error;
  }
  if (init.hostname &&
      !store(result.hostname, pass_or(*init.hostname, canonicalize_hostname), error)) {
    return error;
  }
  // Read after the protocol has been stored, so it is the given value in processed form, or else
  // the inherited or default one.
  const std::string protocol = result.protocol.value_or("");
  if (init.port) {
    Result<std::string> port = type == InitType::Pattern
                                   ? Result<std::string>(*init.port)
                                   : canonicalize_port(*init.port, std::string_view(protocol));
    if (!store(result.port, std::move(port), error)) {
      return error;
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative path replaces what follows the last slash of the base path: "c" against "/a/b"
    // gives "/a/c". In a pattern the base part is escaped first, because the joined text is parsed
    // as a pattern later. Opaque base paths have no segments to resolve against.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = base_url_string(base->pathname(), type);
      if (const std::size_t slash = base_path.rfind('/'); slash != std::string::npos) {
        pathname = base_path.substr(0, slash + 1) + pathname;
      }
    }
    if (!store(result.pathname, process_pathname(pathname, protocol, type), error)) {
      return error;
    }
  }
  if (init.search) {
    // Drops one leading question mark, so "?q=1" and "q=1" are the same search.
    const std::string_view value = strip_prefix(*init.search, '?');
    if (!store(result.search, pass_or(std::string(value), canonicalize_search), error)) {
      return error;
    }
  }
  if (init.hash) {
    const std::string_view value = strip_prefix(*init.hash, '#');
    if (!store(result.hash, pass_or(std::string(value), canonicalize_hash), error)) {
      return error;
    }
  }
  return result;
}

}  // namespace shell::patterns
