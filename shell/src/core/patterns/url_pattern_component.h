#pragma once

// One compiled component of a URL pattern.

#include <string>
#include <string_view>
#include <vector>

#include "pattern_parser.h"
#include "regex.h"
#include "shell/result.h"

namespace shell::patterns {

struct UrlPatternComponent {
  std::string pattern_string;  // normalised
  std::string regex_source;    // the generated regular expression
  Regex regex;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
};

// Parses `input`, generates the regular expression and the normalised pattern string.
Result<UrlPatternComponent> compile_component(std::string_view input,
                                              const EncodingCallback& encode,
                                              const PatternOptions& options);

// Whether the protocol component matches one of the special schemes.
bool protocol_component_matches_special_scheme(const UrlPatternComponent& protocol);

// The option sets of the components.
PatternOptions default_options();
PatternOptions hostname_options();
PatternOptions pathname_options();

}  // namespace shell::patterns
