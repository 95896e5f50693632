#pragma once

#include <string>
#include <string_view>

namespace pellora {

// `bytes` read as UTF-8: every ill-formed sequence (each maximal subpart of one) becomes
// U+FFFD; everything else is kept as it is.
std::string decode_utf8_lossy(std::string_view bytes);

// `text` (well-formed UTF-8) without the white space (the Unicode White_Space characters) at
// its start and end.
std::string_view trim_white_space(std::string_view text);

// What a program wrote, as text: decoded with replacement, then trimmed at both ends.
std::string program_output_text(std::string_view bytes);

}  // namespace pellora
