#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// How much of an ill-formed UTF-8 sequence one U+FFFD stands for.
enum class Utf8Replacement {
  // The maximal subpart: the longest start of a well-formed sequence, or the one byte that
  // cannot start one.
  maximal_subpart,
  // Every byte that does not begin a well-formed sequence on its own.
  each_byte,
};

// The scalar value of the well-formed sequence at `text[pos]` (pos < text.size()), advancing
// `pos` past it; nothing, with `pos` left where it is, when the bytes there are ill-formed
// (overlong forms, surrogates, values above U+10FFFF and truncated sequences included).
std::optional<char32_t> decode_well_formed(std::string_view text, std::size_t& pos);

// The scalar value at `text[pos]` (pos < text.size()), advancing `pos` past it; an ill-formed
// sequence reads as U+FFFD and `pos` moves past as many bytes as `rule` says it stands for.
char32_t decode_next(std::string_view text, std::size_t& pos,
                     Utf8Replacement rule = Utf8Replacement::maximal_subpart);

// Appends the UTF-8 form of the scalar value `c`.
void append_utf8(std::string& out, char32_t c);

// The scalar values of `text`, ill-formed sequences read as U+FFFD as `rule` says.
std::vector<char32_t> decode_utf8(std::string_view text,
                                  Utf8Replacement rule = Utf8Replacement::maximal_subpart);

// The UTF-8 form of `code_points` (each must be a scalar value).
std::string encode_utf8(const std::vector<char32_t>& code_points);

bool is_valid_utf8(std::string_view text);

// Appends `text` with every ill-formed sequence replaced by U+FFFD as `rule` says; well-formed
// sequences are kept byte for byte.
void append_valid_utf8(std::string& out, std::string_view text,
                       Utf8Replacement rule = Utf8Replacement::maximal_subpart);

std::string to_valid_utf8(std::string_view text,
                          Utf8Replacement rule = Utf8Replacement::maximal_subpart);

// Whether `c` has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without the Unicode White_Space characters at its start and end. Bytes that are not
// well-formed UTF-8 are not white space: they end the trimming on their side.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace shell
