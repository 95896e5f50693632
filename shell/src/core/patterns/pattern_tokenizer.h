#pragma once

// The tokenizer of URL pattern strings.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell::patterns {

enum class TokenType {
  Open,           // "{"
  Close,          // "}"
  Regexp,         // "(...)": the value is the text between the parentheses
  Name,           // ":name": the value is the name
  Char,           // any other character
  EscapedChar,    // "\c": the value is c
  OtherModifier,  // "?" or "+"
  Asterisk,       // "*"
  End,
  InvalidChar  // only under the lenient policy
};

struct Token {
  TokenType type = TokenType::End;
  std::size_t index = 0;  // where the token starts in the input, in scalar values
  std::u32string value;
};

// Strict: malformed input is an error. Lenient: it becomes InvalidChar tokens.
enum class TokenizePolicy { Strict, Lenient };

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

// Whether `c` may start (`first`) or continue a group name.
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace shell::patterns
