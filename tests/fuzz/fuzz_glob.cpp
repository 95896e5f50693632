// Fuzzes glob patterns: any pattern compiles or fails with an error; a compiled one matches any
// text; a text with every character escaped matches itself and nothing else; "*" before and
// after a pattern keeps every text it matched.
//
// Input: the pattern, a NUL byte, then the text to match.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "shell/glob.h"
#include "shell/utf8.h"

namespace {

// `text` with a "\" before each character, so that it stands for itself.
std::string escaped(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    (void)shell::decode_next(text, pos);
    out += '\\';
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view pattern = input.text();
  const std::string_view text = input.rest();

  if (auto glob = shell::GlobPattern::compile(pattern)) {
    fuzz::check(glob->source() == pattern, "the pattern's source is not its text");
    const bool matched = glob->matches(text);
    auto wide = shell::GlobPattern::compile("*" + std::string(pattern) + "*");
    fuzz::check(wide.ok(), "a pattern with a \"*\" either side does not compile");
    fuzz::check(!matched || wide->matches(text), "\"*\" either side lost a match");
  } else {
    fuzz::check(!glob.error().text.empty(), "a pattern failed without a reason");
  }

  if (!shell::is_valid_utf8(text)) {
    return 0;
  }
  auto literal = shell::GlobPattern::compile(escaped(text));
  fuzz::check(literal.ok(), "an escaped text does not compile");
  fuzz::check(literal->matches(text), "an escaped text does not match itself");
  const std::string_view other = pattern;
  fuzz::check(literal->matches(other) == (other == text), "an escaped text matches another text");
  return 0;
}
