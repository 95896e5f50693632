// Fuzzes the regular-expression engine behind URL patterns: any pattern compiles or fails with
// an error, and a compiled one matches any text (valid UTF-8 or not) giving one entry per group,
// each a piece of the text.
//
// Input: one flag byte (1: ignore case), the pattern, a NUL byte, then the text to match.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/patterns/regex.h"
#include "fuzz_input.h"
#include "shell/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const bool ignore_case = (input.byte() & 1) != 0;
  const std::string_view pattern = input.text();
  const std::string_view text = input.rest();

  auto regex = shell::patterns::Regex::compile(pattern, ignore_case);
  if (!regex) {
    fuzz::check(!regex.error().text.empty(), "a pattern failed without a reason");
    return 0;
  }
  const auto match = regex->exec(text);
  if (!match) {
    return 0;
  }
  fuzz::check(match->size() == regex->capture_count() + 1,
              "the match does not have one entry per group");
  fuzz::check((*match)[0].has_value(), "a match without the matched text");
  if (shell::is_valid_utf8(text)) {
    for (const auto& group : *match) {
      fuzz::check(!group || text.find(*group) != std::string_view::npos,
                  "a group's text is not a piece of the input");
    }
  }
  // The same pattern compiled again matches the same way.
  auto again = shell::patterns::Regex::compile(pattern, ignore_case);
  fuzz::check(again.ok() && again->exec(text) == match, "matching is not repeatable");
  return 0;
}
