#include "gtk/bridge_message.h"

#include "shell/hex_digit.h"
#include "shell/utf8.h"

namespace shell::gtk {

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

Result<CallHead> read_call_head(std::string_view after_token) {
  if (after_token.empty()) {
    return Error{"invalid bridge call: no command name"};
  }
  CallHead head;
  head.kind = after_token.front();
  const std::string_view rest = after_token.substr(1);
  // Read only as far as the longest name's literal reaches: a longer name is refused unread.
  const auto literal = leading_literal_size(rest.substr(0, kMaxNameLiteralSize));
  if (!literal) {
    const bool too_long = rest.size() > kMaxNameLiteralSize && rest.front() == '"';
    return Error{too_long ? command_name_too_long_text() : "invalid bridge call: no command name"};
  }
  head.command = rest.substr(0, *literal);
  return head;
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
