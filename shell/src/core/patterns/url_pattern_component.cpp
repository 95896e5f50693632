/*
 * Turns the pattern text of one URL component into a regular expression, its group names and a
 * normalised pattern text, all derived from the same parsed parts so that they agree.
 */
#include "url_pattern_component.h"

#include <utility>

#include "utf8_decode.h"

namespace shell::patterns {

PatternOptions default_options() {
  return {};
}
PatternOptions hostname_options() {
  return {U".", U"", false};
}
PatternOptions pathname_options() {
  return {U"/", U"/", false};
}

Result<UrlPatternComponent> compile_component(std::string_view input,
                                              const EncodingCallback& encode,
                                              const PatternOptions& options) {
  auto parts = parse_pattern_string(to_scalars(input), options, encode);
  if (!parts) {
    return parts.error();
  }
  // The names are kept in the order of generation, which match_component relies on to pair name i
  // with capture i + 1.
  const GeneratedRegex generated = generate_regex_and_names(*parts, options);
  UrlPatternComponent component;
  component.regex_source = to_utf8(generated.pattern);
  auto regex = Regex::compile(component.regex_source, options.ignore_case);
  if (!regex) {
    return Error{"TypeError: " + regex.error().text};
  }
  component.regex = std::move(*regex);
  for (const std::u32string& name : generated.names) {
    component.group_names.push_back(to_utf8(name));
  }
  component.pattern_string = to_utf8(generate_pattern_string(*parts, options));
  // One part of type Regexp is enough to set the flag; other part types leave it false.
  for (const Part& part : *parts) {
    component.has_regexp_groups = component.has_regexp_groups || part.type == PartType::Regexp;
  }
  return component;
}

bool protocol_component_matches_special_scheme(const UrlPatternComponent& protocol) {
  // A wildcard protocol already counts at the first scheme tried.
  for (const std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.regex.exec(scheme)) {
      return true;
    }
  }
  return false;
}

}  // namespace shell::patterns
