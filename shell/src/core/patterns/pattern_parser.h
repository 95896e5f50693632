#pragma once

// Pattern strings of one URL component: parsing into parts, and the regular expression and
// normalised pattern string generated from the parts.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace shell::patterns {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::u32string value;  // the text (fixed text) or the regular expression (regexp)
  PartModifier modifier = PartModifier::None;
  std::u32string name;
  std::u32string prefix;
  std::u32string suffix;
};

// The delimiter ends a segment wildcard; the prefix is the character that an unbraced name or
// wildcard takes as its own prefix ("/" in paths). Each is empty or one character.
struct PatternOptions {
  std::u32string delimiter;
  std::u32string prefix;
  bool ignore_case = false;
};

// Canonicalises fixed text of a component (UTF-8 in and out); an error rejects the pattern.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::u32string_view input,
                                               const PatternOptions& options,
                                               const EncodingCallback& encode);

struct GeneratedRegex {
  std::u32string pattern;
  std::vector<std::u32string> names;
};
GeneratedRegex generate_regex_and_names(const std::vector<Part>& parts,
                                        const PatternOptions& options);
std::u32string generate_pattern_string(const std::vector<Part>& parts,
                                       const PatternOptions& options);

std::u32string escape_regexp_string(std::u32string_view input);
std::u32string escape_pattern_string(std::u32string_view input);
std::u32string segment_wildcard_regexp(const PatternOptions& options);

inline constexpr std::u32string_view kFullWildcardRegexp = U".*";

}  // namespace shell::patterns
