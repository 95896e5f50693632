#pragma once

// Splits a URL pattern constructor string ("https://example.com/:path*") into components.

#include <string_view>

#include "shell/result.h"
#include "shell/url_pattern.h"

namespace shell::patterns {

Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace shell::patterns
