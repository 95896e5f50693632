#pragma once

// Pieces shared by the URL parser's sources; not part of the shell's public interface.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/url.h"
#include "shell/url_parser.h"

namespace shell {

// Reaches the private fields of Url for the parser, the serialiser and the setters.
class UrlParser {
 public:
  // The basic URL parser. With no state override `url` must be a fresh record and the input is
  // trimmed of leading and trailing C0 controls and spaces.
  static Result<void> run(std::string_view input, const Url* base, Url& url,
                          std::optional<UrlParserState> state_override);

  static void shorten_path(Url& url);
  static std::string& username(Url& url) { return url.username_; }
  static std::string& password(Url& url) { return url.password_; }
  static std::string& scheme(Url& url) { return url.scheme_; }
};

namespace url_detail {

constexpr bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool is_ascii_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme);

// Two characters: an ASCII letter and ':' or '|'.
bool is_windows_drive_letter(std::string_view text);
// A drive letter whose second character is ':'.
bool is_normalized_windows_drive_letter(std::string_view text);
// Begins with a drive letter followed by the end, '/', '\', '?' or '#'.
bool starts_with_windows_drive_letter(std::string_view text);

// --- Text -------------------------------------------------------------------------------------

bool is_valid_utf8(std::string_view text);
// Appends `text` decoded as UTF-8 with each invalid sequence replaced by U+FFFD (the decoder's
// maximal-subpart rule) and encoded again.
void append_utf8_with_replacement(std::string_view text, std::string& out);

// --- Percent-encoding -------------------------------------------------------------------------

void append_percent_encoded_byte(unsigned char byte, std::string& out);
// Appends `bytes` (valid UTF-8) with every byte in `set` percent-encoded.
void append_encoded(std::string_view bytes, PercentEncodeSet set, std::string& out);
// Decodes every "%" followed by two hex digits; other bytes pass unchanged.
std::string percent_decode(std::string_view input);

// --- IP addresses -----------------------------------------------------------------------------

using Ipv6Address = std::array<std::uint16_t, 8>;

// Whether the last label of `domain` (an ASCII string) looks like a number, so that the domain
// must be read as an IPv4 address.
bool ends_in_a_number(std::string_view domain);
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
void append_ipv4(std::uint32_t address, std::string& out);
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
void append_ipv6(const Ipv6Address& address, std::string& out);

// --- Domains ----------------------------------------------------------------------------------

// Domain to ASCII, non-strict: UTS #46 ToASCII (ASCII fast path or ICU), then the empty-result
// and forbidden-code-point checks. `domain` is valid UTF-8.
Result<std::string> domain_to_ascii(std::string_view domain);
inline constexpr std::uint8_t kForbiddenHost = 1;
inline constexpr std::uint8_t kForbiddenDomain = 2;

constexpr std::array<std::uint8_t, 256> make_forbidden_table() {
  std::array<std::uint8_t, 256> table{};
  for (const char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    table[static_cast<unsigned char>(c)] = kForbiddenHost | kForbiddenDomain;
  }
  for (unsigned c = 0; c <= 0x1F; ++c) {
    table[c] |= kForbiddenDomain;
  }
  table['%'] |= kForbiddenDomain;
  table[0x7F] |= kForbiddenDomain;
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kForbiddenCodePoints = make_forbidden_table();

inline bool is_forbidden_host_code_point(unsigned char byte) {
  return (kForbiddenCodePoints[byte] & kForbiddenHost) != 0;
}
inline bool is_forbidden_domain_code_point(unsigned char byte) {
  return (kForbiddenCodePoints[byte] & kForbiddenDomain) != 0;
}

// The host parser on valid UTF-8 input.
Result<std::string> parse_host_utf8(std::string_view input, bool is_opaque);

}  // namespace url_detail
}  // namespace shell
