#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell::patterns {

// A regular expression in the ECMAScript syntax of the "v" (Unicode sets) mode, matched over
// the Unicode scalar values of UTF-8 text.
//
// Supported: alternation, greedy and lazy quantifiers (* + ? {n} {n,} {n,m}), capturing,
// named and non-capturing groups, lookahead and lookbehind, ^ $ \b \B, ".", character
// classes with ranges, nesting, intersection (&&), subtraction (--) and \q{...} of single
// characters, the escapes \d \D \s \S \w \W \p{...} \P{...}, control, hexadecimal and Unicode
// escapes, and case-insensitive matching by simple case folding. Back references are refused
// at compile time: matching runs as a Pike machine over all alternatives at once, so its time
// grows with pattern size times input length (times input length again for lookarounds), never
// exponentially.
class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern, bool ignore_case);

  // Number of capturing groups (not counting the whole match).
  [[nodiscard]] std::size_t capture_count() const;

  // The leftmost match of the pattern in `input`, as RegExp.prototype.exec finds it: element 0
  // the whole match, element i the text of capturing group i (nothing when it did not take
  // part). Nothing when there is no match.
  [[nodiscard]] std::optional<std::vector<std::optional<std::string>>> exec(
      std::string_view input) const;

  struct Program;

 private:
  std::shared_ptr<const Program> program_;
};

}  // namespace shell::patterns
