/*
 * Splits a URL pattern string into tokens from left to right and closes the list with an End
 * token. The main loop reads the code point at index_, emits simple tokens itself and hands ":"
 * and "(" to scanners that look ahead through next_index_. index_ stays at the start of the
 * current token until add records it there and moves on. Malformed input goes through
 * tokenizing_error, where the policy decides between giving up with an error and emitting an
 * InvalidChar token and carrying on.
 */
#include "pattern_tokenizer.h"

#include <unicode/uchar.h>

#include <utility>

#include "utf8_decode.h"

namespace shell::patterns {

bool is_valid_name_code_point(char32_t c, bool first) {
  const auto value = static_cast<UChar32>(c);
  if (first) {
    return c == U'$' || c == U'_' || u_hasBinaryProperty(value, UCHAR_ID_START);
  }
  // The zero width non-joiner and joiner may continue a name but not start one. "_" needs no test
  // of its own here because ID_Continue includes it.
  return c == U'$' || c == 0x200C || c == 0x200D || u_hasBinaryProperty(value, UCHAR_ID_CONTINUE);
}

namespace {

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_get_next(index_);
      if (code_point_ == U'*') {
        add_default(TokenType::Asterisk);
      } else if (code_point_ == U'+' || code_point_ == U'?') {
        add_default(TokenType::OtherModifier);
      } else if (code_point_ == U'\\') {
        // A backslash at the very end has nothing to escape. Under the lenient policy it has
        // already become a token and index_ has moved past it, so the loop just continues.
        if (index_ == input_.size() - 1) {
          if (!tokenizing_error(next_index_, index_)) {
            return error();
          }
          continue;
        }
        // The value leaves out the backslash, but the token's index still points at it: "\*" at
        // offset 0 gives index 0, value "*" and a next position of 2.
        const std::size_t escaped_index = next_index_;
        get_next();
        add_default_length(TokenType::EscapedChar, next_index_, escaped_index);
      } else if (code_point_ == U'{') {
        add_default(TokenType::Open);
      } else if (code_point_ == U'}') {
        add_default(TokenType::Close);
      } else if (code_point_ == U':') {
        if (!name()) {
          return error();
        }
      } else if (code_point_ == U'(') {
        if (!regexp()) {
          return error();
        }
      } else {
        add_default(TokenType::Char);
      }
    }
    add_default_length(TokenType::End, index_, index_);
    return std::move(tokens_);
  }

 private:
  void get_next() { code_point_ = input_[next_index_++]; }
  void seek_and_get_next(std::size_t index) {
    next_index_ = index;
    get_next();
  }

  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    // index_ must still be the token's start here, so it is advanced only after the push.
    tokens_.push_back({type, index_, std::u32string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default(TokenType type) { add_default_length(type, next_index_, index_); }

  // False under the strict policy (the error is recorded); otherwise an InvalidChar token.
  bool tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) {
      error_position_ = value_position;
      return false;
    }
    add_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  [[nodiscard]] Error error() const {
    // The offset counts code points of the input, not bytes of the UTF-8 text shown in the
    // message.
    return Error{"TypeError: invalid URL pattern \"" + to_utf8(input_) + "\" at offset " +
                 std::to_string(error_position_)};
  }

  bool name() {
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next(name_position);
      if (!is_valid_name_code_point(code_point_, name_position == name_start)) {
        break;
      }
      name_position = next_index_;
    }
    // No valid character follows the colon. The lenient token covers ":" alone, and scanning
    // resumes right after it.
    if (name_position <= name_start) {
      return tokenizing_error(name_start, index_);
    }
    add_default_length(TokenType::Name, name_position, name_start);
    return true;
  }

  bool regexp() {
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    std::size_t depth = 1;
    while (regexp_position < input_.size()) {
      seek_and_get_next(regexp_position);
      if (code_point_ > 0x7F) {
        return tokenizing_error(regexp_start, index_);
      }
      if (regexp_position == regexp_start && code_point_ == U'?') {
        return tokenizing_error(regexp_start, index_);
      }
      if (code_point_ == U'\\') {
        if (regexp_position == input_.size() - 1) {
          return tokenizing_error(regexp_start, index_);
        }
        get_next();
        if (code_point_ > 0x7F) {
          return tokenizing_error(regexp_start, index_);
        }
        regexp_position = next_index_;
        // Both characters of an escape are skipped together, so "\(" and "\)" do not change the
        // depth.
        continue;
      }
      if (code_point_ == U')') {
        if (--depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        if (regexp_position == input_.size() - 1) {
          return tokenizing_error(regexp_start, index_);
        }
        const std::size_t temporary_position = next_index_;
        get_next();
        // Groups inside a regexp must not capture: "(?" ...
        if (code_point_ != U'?') {
          return tokenizing_error(regexp_start, index_);
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    // The input ended inside the group. The lenient token covers only the "(", so the text after
    // it is tokenized afresh as ordinary pattern text.
    if (depth != 0) {
      return tokenizing_error(regexp_start, index_);
    }
    // regexp_position is past the closing parenthesis, hence the extra 1. For "(\d+)" at offset 0
    // the start is 1 and the position 5, which gives the length 3.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      return tokenizing_error(regexp_start, index_);
    }
    add(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
    return true;
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::size_t error_position_ = 0;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace shell::patterns
