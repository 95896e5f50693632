#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// The Unicode scalar values of `text`. Each byte that does not begin a well-formed UTF-8
// sequence (overlong forms, surrogates and values above U+10FFFF included) becomes U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

// The UTF-8 form of `code_points` (each must be a scalar value).
std::string encode_utf8(const std::vector<char32_t>& code_points);

// `text` with every ill-formed byte replaced by U+FFFD, for showing paths as text.
std::string lossy_utf8(std::string_view text);

// Whether `c` has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

}  // namespace pellora
