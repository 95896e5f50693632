/*
 * Decides whether an address given as text may be opened outside the app, and returns it parsed if
 * so. The text is trimmed of Unicode white space by a small UTF-8 decoder, parsed, and then
 * checked for scheme, credentials, port and host in turn. The first check that fails supplies the
 * error text, and later checks rely on the earlier ones having passed.
 */
#include "lib/external_url.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "lib/service_origin.h"

namespace pellora {

namespace {

// Every code point with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The well-formed UTF-8 sequence at the start of `text`, or nothing.
std::optional<Decoded> decode_first(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  const auto lead = static_cast<std::uint8_t>(text[0]);
  std::size_t length = 0;
  char32_t code_point = 0;
  // The smallest code point that needs this many bytes. It exposes overlong forms: C0 A0 decodes
  // to 0x20, below 0x80, and is refused, while C2 A0 decodes to 0xA0 and passes.
  char32_t minimum = 0;
  if (lead < 0x80) {
    return Decoded{lead, 1};
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      return std::nullopt;
    }
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  // Besides overlong forms, this refuses values past the end of Unicode and the surrogate range,
  // which UTF-8 may not encode.
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{code_point, length};
}

// The well-formed UTF-8 sequence that ends `text`, or nothing.
std::optional<Decoded> decode_last(std::string_view text) {
  const std::size_t longest = std::min<std::size_t>(4, text.size());
  for (std::size_t length = 1; length <= longest; ++length) {
    const auto decoded = decode_first(text.substr(text.size() - length));
    // The decoded length must equal the length tried; otherwise the match would stop before the
    // end of the text. For a text ending in C2 A0, length 1 fails on the lone A0 and length 2
    // matches.
    if (decoded && decoded->length == length) {
      return decoded;
    }
  }
  return std::nullopt;
}

// `text` without the white space at both ends; bytes that are not well-formed UTF-8 end the
// trimming and are left for the parser to judge.
std::string_view trim_white_space(std::string_view text) {
  // Ends on empty text too, since decoding then yields nothing; text made up of white space alone
  // becomes empty.
  while (const auto decoded = decode_first(text)) {
    if (!is_white_space(decoded->code_point)) {
      break;
    }
    text.remove_prefix(decoded->length);
  }
  while (const auto decoded = decode_last(text)) {
    if (!is_white_space(decoded->code_point)) {
      break;
    }
    text.remove_suffix(decoded->length);
  }
  return text;
}

shell::Error refusal(const char* text) {
  return shell::Error{text};
}

}  // namespace

std::string installer_download_url() {
  return service_origin() + "/downloads/Pellora-for-Mac.dmg";
}

shell::Result<shell::Url> validate_external_url(std::string_view text) {
  auto parsed = shell::Url::parse(trim_white_space(text));
  if (!parsed.ok()) {
    return refusal("not a valid URL");
  }
  const shell::Url& url = *parsed;
  if (url.scheme() != "https") {
    return refusal("only https URLs can be opened");
  }
  // Any explicit port that the parser reports is refused, whatever its number.
  if (!url.username().empty() || !url.password().empty() || url.port_number().has_value()) {
    return refusal("the URL may not contain a user name, password or port");
  }
  const auto& host = url.host_serialized();
  if (!host.has_value()) {
    return refusal("this host cannot be opened from the app");
  }
  // Hosts are compared as whole strings, so a subdomain of a listed host does not match by itself.
  if (std::find(external_hosts.begin(), external_hosts.end(), *host) != external_hosts.end()) {
    return parsed;
  }
  // At this point the service host passes for one address only. The whole serialized URL must be
  // equal, so an added query or fragment leads to the refusal below.
  if (*host == service_host() && url.href() == installer_download_url()) {
    return parsed;
  }
  return refusal("this host cannot be opened from the app");
}

}  // namespace pellora
