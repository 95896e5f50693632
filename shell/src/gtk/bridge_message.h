#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell::gtk {

// A page's call as the bridge script posts it: one string,
//
//   <secret><head length>:<head><arguments>
//
// The head is the arguments' kind (`kJsonArguments` or `kByteArguments`), then the calling
// document's address and the command name, each a JSON string literal as the script's JSON
// writer makes it. The head's length is a decimal count of UTF-16 units, as the page's strings
// count, so a reader that converts only the start of a long message still knows where the
// arguments begin. One string crosses to this process far faster than an object of fields.

inline constexpr char kJsonArguments = 'a';  // the arguments as JSON text
inline constexpr char kByteArguments = 'b';  // raw bytes, base64

// The most characters a head length and its colon take.
inline constexpr std::size_t kMaxHeadLengthField = 11;

// Where the head lies, read from the message just after the secret: its length in UTF-16
// units, and how many characters the length and its colon take.
struct HeadSpan {
  std::size_t units = 0;
  std::size_t field = 0;
};
// Nothing when the text does not start with 1 to 10 decimal digits and a colon.
std::optional<HeadSpan> head_span(std::string_view after_secret);

// How many bytes of the UTF-8 text the first `units` UTF-16 units take (a character beyond
// U+FFFF is two units); nothing when the text ends first, splits a character there or is not
// UTF-8 at all.
std::optional<std::size_t> utf8_bytes_of_units(std::string_view text, std::size_t units);

// A head's parts, still as the page wrote them.
struct MessageHead {
  char kind = 0;
  std::string_view document;  // one JSON string literal
  std::string_view command;   // the rest of the head: one JSON string literal
};
// Nothing when the head does not start with a kind and a whole string literal.
std::optional<MessageHead> split_head(std::string_view head);

// The length of the JSON string literal at the start of `text` (its quotes included), or
// nothing when `text` does not start with a whole one.
std::optional<std::size_t> leading_literal_size(std::string_view text);

// The text of a JSON string literal as the bridge script writes a command name, every
// character kept (unpaired surrogates become U+FFFD); nothing when it is malformed.
std::optional<std::string> literal_text(std::string_view literal);

}  // namespace shell::gtk
