#pragma once

// Completing and canonicalising the components of an init dictionary.

#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/url_pattern.h"

namespace shell::patterns {

// Pattern: the values are pattern text (left as written, base URL parts escaped). Url: the
// values are parts of a URL to match (canonicalised).
enum class InitType { Pattern, Url };

// Fills the result from `defaults`, then from `init.base_url`, then from `init` itself.
Result<UrlPatternInit> process_url_pattern_init(const UrlPatternInit& init, InitType type,
                                                const UrlPatternInit& defaults);

// Escapes the characters that are special in pattern strings.
std::string escape_pattern_text(std::string_view text);

}  // namespace shell::patterns
