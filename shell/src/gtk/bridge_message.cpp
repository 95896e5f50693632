#include "gtk/bridge_message.h"

#include "shell/hex_digit.h"
#include "shell/utf8.h"

namespace shell::gtk {

std::optional<HeadSpan> head_span(std::string_view after_secret) {
  HeadSpan span;
  std::size_t digits = 0;
  while (digits < after_secret.size() && digits < kMaxHeadLengthField - 1 &&
         after_secret[digits] >= '0' && after_secret[digits] <= '9') {
    span.units = span.units * 10 + static_cast<std::size_t>(after_secret[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= after_secret.size() || after_secret[digits] != ':') {
    return std::nullopt;
  }
  span.field = digits + 1;
  return span;
}

std::optional<std::size_t> utf8_bytes_of_units(std::string_view text, std::size_t units) {
  std::size_t pos = 0;
  std::size_t counted = 0;
  while (counted < units) {
    const auto c = pos < text.size() ? decode_well_formed(text, pos) : std::nullopt;
    if (!c) {
      return std::nullopt;
    }
    counted += *c > 0xFFFF ? 2U : 1U;  // beyond U+FFFF: a surrogate pair
  }
  if (counted != units) {
    return std::nullopt;  // the last character is a pair, split there
  }
  return pos;
}

std::optional<std::size_t> leading_literal_size(std::string_view text) {
  if (text.empty() || text.front() != '"') {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::nullopt;
}

std::optional<MessageHead> split_head(std::string_view head) {
  if (head.empty()) {
    return std::nullopt;
  }
  MessageHead parts;
  parts.kind = head.front();
  const std::string_view rest = head.substr(1);
  const auto document = leading_literal_size(rest);
  if (!document) {
    return std::nullopt;
  }
  parts.document = rest.substr(0, *document);
  parts.command = rest.substr(*document);
  return parts;
}

namespace {

// The UTF-16 unit of a "\uXXXX" escape at `pos` (just after the backslash-u), or nothing.
std::optional<char32_t> escaped_unit(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) {
    return std::nullopt;
  }
  char32_t unit = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) {
      return std::nullopt;
    }
    unit = (unit << 4U) | static_cast<char32_t>(digit);
  }
  return unit;
}

}  // namespace

// The text of a JSON string literal that the bridge script wrote, every character kept: a
// script string may hold NUL characters and unpaired surrogates, which a plain conversion
// would cut at. An unpaired surrogate becomes U+FFFD, the one thing UTF-8 can hold in its
// place; nothing else changes. Nothing when the literal is malformed.
std::optional<std::string> literal_text(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return std::nullopt;
  }
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) {
      return std::nullopt;
    }
    const char kind = body[i + 1];
    i += 2;
    if (kind != 'u') {
      // The one-letter escapes and the characters they stand for.
      static constexpr std::string_view kEscapes = "\"\\/bfnrt";
      static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
      const auto at = kEscapes.find(kind);
      if (at == std::string_view::npos) {
        return std::nullopt;
      }
      out.push_back(kMeanings[at]);
      continue;
    }
    const auto unit = escaped_unit(body, i);
    if (!unit) {
      return std::nullopt;
    }
    i += 4;
    char32_t code_point = *unit;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const bool escape_follows = i + 1 < body.size() && body[i] == '\\' && body[i + 1] == 'u';
      const auto low = escape_follows ? escaped_unit(body, i + 2) : std::nullopt;
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        code_point = 0x10000 + ((*unit - 0xD800) << 10U) + (*low - 0xDC00);
        i += 6;
      } else {
        code_point = kReplacementCharacter;
      }
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      code_point = kReplacementCharacter;
    }
    append_utf8(out, code_point);
  }
  return out;
}

}  // namespace shell::gtk
