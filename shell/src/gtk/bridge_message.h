#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invocation.h"
#include "shell/result.h"

namespace shell::gtk {

// What the bridge script posts, each one string (one string crosses to this process far faster
// than an object of fields, and a short one faster than a long one):
//
//   a call:          <token><kind><command name><arguments>
//   an announcement: <secret><token><document address>
//   a history step:  <token><kAddressStep><document address>
//
// The token is the document's own, 32 hexadecimal digits; the announcement, which only the
// bridge script can make, tells it to the native side as the document starts and again when the
// document is shown from the history's cache. The kind says what the arguments are
// (`kJsonArguments` or `kByteArguments`). A history step tells the address the document is at
// once it stepped to another of its own history entries, before any call it makes there. The
// command name and the document's address are JSON string literals as the script's JSON writer
// makes them, so each ends at its first quote that no backslash escapes.

inline constexpr char kJsonArguments = 'a';  // the arguments as JSON text
inline constexpr char kByteArguments = 'b';  // raw bytes, base64
inline constexpr char kAddressStep = 'm';    // no call: the document moved in its history

// The most characters the literal of a command name within the name limit takes: six for each
// byte of the name (a control character's \u escape), and the quotes.
inline constexpr std::size_t kMaxNameLiteralSize = kMaxCommandNameBytes * 6 + 2;

// The start of a call after its token: the arguments' kind and the command name's literal.
struct CallHead {
  char kind = 0;
  std::string_view command;  // one JSON string literal, quotes included
  // Where the arguments start, counted from the kind.
  [[nodiscard]] std::size_t size() const { return 1 + command.size(); }
};
// Fails with the text the call is refused with: a name longer than any name within the limit
// (its literal is not read to its end), or no kind and whole literal at all.
Result<CallHead> read_call_head(std::string_view after_token);

// The length of the JSON string literal at the start of `text` (its quotes included), or
// nothing when `text` does not start with a whole one.
std::optional<std::size_t> leading_literal_size(std::string_view text);

// The text of a JSON string literal as the bridge script writes a name or an address, every
// character kept (unpaired surrogates become U+FFFD); nothing when it is malformed.
std::optional<std::string> literal_text(std::string_view literal);

}  // namespace shell::gtk
