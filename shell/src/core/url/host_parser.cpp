// The host parser: IPv6 literals, opaque hosts of non-special URLs, and domains (with IPv4).

#include <string>
#include <string_view>
#include <utility>

#include "shell/url_parser.h"
#include "url_internal.h"

namespace shell {
namespace url_detail {
namespace {

Result<std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return Error{"the host contains a forbidden code point"};
    }
  }
  std::string host;
  host.reserve(input.size());
  append_encoded(input, PercentEncodeSet::C0Control, host);
  return host;
}

// The ASCII form of a domain, read as an IPv4 address when it ends in a number.
Result<std::string> finish_domain(Result<std::string>&& ascii) {
  if (!ascii || !ends_in_a_number(*ascii)) {
    return std::move(ascii);
  }
  const auto address = parse_ipv4(*ascii);
  if (!address) {
    return Error{"the host ends in a number but is not a valid IPv4 address"};
  }
  std::string host;
  append_ipv4(*address, host);
  return host;
}

Result<std::string> parse_domain(std::string_view input) {
  if (input.find('%') == std::string_view::npos) {
    return finish_domain(domain_to_ascii(input));
  }
  // Percent-decoded bytes are read as UTF-8 again (invalid sequences become U+FFFD, which the
  // IDNA step rejects).
  const std::string decoded = percent_decode(input);
  if (is_valid_utf8(decoded)) {
    return finish_domain(domain_to_ascii(decoded));
  }
  std::string repaired;
  append_utf8_with_replacement(decoded, repaired);
  return finish_domain(domain_to_ascii(repaired));
}

}  // namespace

Result<std::string> parse_host_utf8(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      return Error{"the IPv6 address is not closed with ']'"};
    }
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
      return Error{"the IPv6 address is not valid"};
    }
    std::string host = "[";
    append_ipv6(*address, host);
    host.push_back(']');
    return host;
  }
  if (is_opaque) {
    return parse_opaque_host(input);
  }
  return parse_domain(input);
}

}  // namespace url_detail

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (url_detail::is_valid_utf8(input)) {
    return url_detail::parse_host_utf8(input, is_opaque);
  }
  std::string repaired;
  url_detail::append_utf8_with_replacement(input, repaired);
  return url_detail::parse_host_utf8(repaired, is_opaque);
}

}  // namespace shell
