#pragma once

// "@NAME@" placeholders that build steps fill with values given on their command line.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

using Definitions = std::vector<std::pair<std::string, std::string>>;

// Reads "NAME=VALUE" into `definitions`; ends the program with a message when it has no "=".
inline void add_definition(Definitions& definitions, std::string_view text, const char* program) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    std::fprintf(stderr, "%s: expected NAME=VALUE after -D, got '%.*s'\n", program,
                 static_cast<int>(text.size()), text.data());
    std::exit(2);
  }
  definitions.emplace_back(std::string(text.substr(0, equals)),
                           std::string(text.substr(equals + 1)));
}

// Replaces every "@NAME@" of the definitions by its value; other text stays as it is.
inline std::string substitute(std::string text, const Definitions& definitions) {
  for (const auto& [name, value] : definitions) {
    const std::string placeholder = "@" + name + "@";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

// The first "@NAME@" left in `text` (NAME of capital letters, digits and "_"), if any.
inline std::optional<std::string> unfilled_placeholder(std::string_view text) {
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') ||
                                 (text[end] >= '0' && text[end] <= '9') || text[end] == '_')) {
      ++end;
    }
    if (end > at + 1 && end < text.size() && text[end] == '@') {
      return std::string(text.substr(at, end - at + 1));
    }
  }
  return std::nullopt;
}

}  // namespace tools
