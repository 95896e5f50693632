#pragma once

// How URL patterns canonicalise the text of each component: by running the URL parser on a
// throwaway record, so that pattern text and matched URLs are encoded alike.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::patterns {

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
// With `protocol`, a port equal to that scheme's default port becomes empty.
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol = std::nullopt);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

bool is_special_scheme(std::string_view scheme);

}  // namespace shell::patterns
