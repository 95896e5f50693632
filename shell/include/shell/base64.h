#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace shell {

// How strictly a base64 text (standard alphabet, '+' and '/') is read. Every kind refuses
// nothing but what it says; leftover bits are the low bits of the last character.
enum class Base64Rules {
  // The alphabet with exactly the padding that completes the last group, and nothing else: no
  // white space, no character after the padding; leftover bits must be zero.
  Strict,
  // TAB, LF, CR and space are skipped anywhere; padding is optional, at most two '=' are
  // allowed and nothing but padding and skipped white space may follow one; a lone character
  // after the last whole group, or leftover bits that are not zero, refuse the text.
  Lenient,
  // Never refuses: every byte outside the alphabet and '=' is skipped; '=' counts as a zero
  // character, and a group of four whose third or fourth character is '=' loses the byte that
  // character ends; an unfinished last group is dropped.
  Forgiving,
};

// The most bytes a text of `text_size` characters decodes to under any of the rules.
constexpr std::size_t base64_decoded_capacity(std::size_t text_size) {
  return text_size / 4 * 3 + 3;
}

// Decodes `text` into `out`, which holds at least base64_decoded_capacity(text.size()) bytes.
// The number of bytes written, or nothing when `rules` refuse the text.
std::optional<std::size_t> decode_base64_into(std::string_view text, std::uint8_t* out,
                                              Base64Rules rules);

// The same into a new byte vector.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, Base64Rules rules);

}  // namespace shell
