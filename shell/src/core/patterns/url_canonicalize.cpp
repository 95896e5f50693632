/*
 * Brings the text of each URL component into canonical form. Most functions build a placeholder
 * record, let the URL code write the value into one component and read that component back; the
 * protocol is parsed as part of a whole address, and IPv6 text is only checked character by
 * character. Empty text returns empty at once, without touching the parser. Text that is refused
 * comes back as a TypeError naming the component and the value.
 */
#include "url_canonicalize.h"

#include "shell/url.h"
#include "shell/url_parser.h"

namespace shell::patterns {
namespace {

Error type_error(std::string_view component, std::string_view value) {
  return Error{"TypeError: invalid " + std::string(component) + " \"" + std::string(value) + "\""};
}

// A record of the given form; the texts are fixed, so failing to parse is a broken invariant.
Url dummy_url(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) {
    fatal("URL pattern: the placeholder address " + std::string(text) +
          " does not parse: " + url.error().text);
  }
  return std::move(*url);
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  // The value takes the place of the scheme in a complete address, so text that cannot be a scheme
  // makes the parse fail.
  auto url = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!url) {
    return type_error("protocol", value);
  }
  return url->scheme();
}

Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  Url url = dummy_url("https://dummy.invalid/");
  // The setter's outcome is not examined, so this function reports no error of its own; the
  // password works alike.
  url_set_username_raw(url, value);
  return url.username();
}

Result<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  Url url = dummy_url("https://dummy.invalid/");
  url_set_password_raw(url, value);
  return url.password();
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  Url url = dummy_url("https://dummy.invalid/");
  // Starts the parser in its hostname state, so the value is read as a host and not as a whole
  // address.
  if (!basic_url_parse_with_override(value, url, UrlParserState::Hostname)) {
    return type_error("hostname", value);
  }
  return url.host_serialized().value_or("");
}

// Checks characters, not structure, so a fragment of an address passes too. Hex letters are
// lowered: "[::FFFF]" becomes "[::ffff]".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') {
      return type_error("IPv6 hostname", value);
    }
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  if (value.empty()) {
    return std::string();
  }
  // Only a special scheme has a default port to drop; without one (or with an empty one) the
  // placeholder's scheme has none.
  const std::string scheme =
      protocol && !protocol->empty() ? std::string(*protocol) : std::string("dummy");
  auto placeholder = Url::parse(scheme + "://dummy.invalid/");
  // A protocol that does not parse is reported as an invalid port, with the port's text.
  if (!placeholder) {
    return type_error("port", value);
  }
  Url url = std::move(*placeholder);
  if (!basic_url_parse_with_override(value, url, UrlParserState::Port)) {
    return type_error("port", value);
  }
  return url.port();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  // A path that does not start with "/" is parsed behind "/-" so that it stays relative, and
  // the two characters are dropped again.
  const bool leading_slash = value.front() == '/';
  // The "-" also keeps leading dots from being resolved: "../a" is parsed as "/-../a", where "-.."
  // is an ordinary segment, and comes back as "../a".
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified.append(value);
  Url url = dummy_url("https://dummy.invalid/");
  url.set_pathname(modified);
  std::string result = url.pathname();
  if (!leading_slash) {
    result.erase(0, 2);
  }
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  // A scheme with no slash after it gives a record whose path is opaque, which is the kind wanted
  // here.
  Url url = dummy_url("a:");
  if (!basic_url_parse_with_override(value, url, UrlParserState::OpaquePath)) {
    return type_error("pathname", value);
  }
  return url.pathname();
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  // The trailing "?" gives the record an empty query instead of none before the value is parsed
  // into it; "#" does the same for the fragment in canonicalize_hash.
  Url url = dummy_url("https://dummy.invalid/?");
  if (!basic_url_parse_with_override(value, url, UrlParserState::Query)) {
    return type_error("search", value);
  }
  return url.query().value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  Url url = dummy_url("https://dummy.invalid/#");
  if (!basic_url_parse_with_override(value, url, UrlParserState::Fragment)) {
    return type_error("hash", value);
  }
  return url.fragment().value_or("");
}

}  // namespace shell::patterns
