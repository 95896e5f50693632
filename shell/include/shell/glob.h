#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

// A compiled glob pattern over UTF-8 text, matched against a whole text.
//
// Syntax:
//   *        any run of characters, including none
//   ?        exactly one character (one Unicode scalar value)
//   [abc]    one of the listed characters; "a-z" is a range; "]" first in the set is literal
//   [!abc]   one character that is not listed
//   \c       the character c itself (also inside brackets)
// Every other character stands for itself, so a text without special characters matches only
// itself. Matching takes time proportional to pattern length times text length at most.
// Bytes of invalid UTF-8 count as characters of their own that only match themselves.
class GlobPattern {
 public:
  // Fails on an unclosed "[", a trailing "\" or a range whose ends are reversed.
  static Result<GlobPattern> compile(std::string_view pattern);

  // The text the pattern was compiled from.
  [[nodiscard]] const std::string& source() const { return source_; }

  // Whether the whole of `text` matches.
  [[nodiscard]] bool matches(std::string_view text) const;

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set };
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  GlobPattern() = default;
  [[nodiscard]] static bool token_matches(const Token& token, char32_t c);

  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace shell
