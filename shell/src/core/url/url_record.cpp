// Parsing entry points of Url and the rules about schemes and drive letters.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "shell/url.h"
#include "url_internal.h"

namespace shell {

namespace url_detail {

// Decides which schemes are special, recognises drive letters in path text and turns text into a
// Url record. The parse overload with a text base first parses that base, then hands a pointer to
// it to the other overload, where UrlParser::run fills the record. can_parse does the same full
// parse and keeps only the verdict.
bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "ftp" || scheme == "wss";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

// The size test comes first so that both index reads stay in range. '|' counts as well as ':',
// while the normalized check below takes ':' alone.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// "C:/x" and "C|" match, but "C:x" does not, because its third character is not a delimiter.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) {
    return false;
  }
  // Returning here also keeps the read of text[2] in range.
  if (text.size() == 2) {
    return true;
  }
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

}  // namespace url_detail

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return 80;
  }
  if (scheme == "https" || scheme == "wss") {
    return 443;
  }
  if (scheme == "ftp") {
    return 21;
  }
  // "file" ends up here too: it is special but has no default port.
  return std::nullopt;
}

bool Url::is_special() const {
  return url_detail::is_special_scheme(scheme_);
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  // The record is built in place inside the result.
  Result<Url> result = Url();
  // With no state override this is a parse of a whole address, unlike the runs started by the
  // setters.
  auto parsed = UrlParser::run(input, base, *result, std::nullopt);
  if (!parsed) {
    // Replaces the partly filled record, so a caller sees either a complete Url or the error.
    result = Result<Url>(parsed.error());
  }
  return result;
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base) {
    return Error{"the base address is not valid: " + parsed_base.error().text};
  }
  return parse(input, &*parsed_base);
}

bool Url::can_parse(std::string_view input, const Url* base) {
  return parse(input, base).ok();
}

}  // namespace shell
