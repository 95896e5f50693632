/*
 * Wraps the shell's UTF-8 functions and fixes their replacement mode to each_byte for both
 * decoding and cleaning.
 */
#include "updates/utf8_text.h"

#include <cstddef>

#include "shell/utf8.h"

namespace pellora {

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> result;
  // A code point takes at least one byte, so the byte count is an upper bound.
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // decode_next advances `at`, which ends the loop.
    result.push_back(shell::decode_next(text, at, shell::Utf8Replacement::each_byte));
  }
  return result;
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
  std::string result;
  result.reserve(code_points.size());
  for (const char32_t c : code_points) {
    shell::append_utf8(result, c);
  }
  return result;
}

std::string lossy_utf8(std::string_view text) {
  return shell::to_valid_utf8(text, shell::Utf8Replacement::each_byte);
}

bool is_unicode_white_space(char32_t c) {
  return shell::is_unicode_white_space(c);
}

}  // namespace pellora
