#pragma once

// The parts of Regex shared by its parser, compiler and matching machine.

#include <unicode/uniset.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "regex.h"
#include "shell/result.h"

namespace shell::patterns {

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// One node of a parsed pattern.
struct RegexNode {
  enum class Kind {
    Empty,
    Char,
    Set,
    Any,
    Concat,
    Alternation,
    Group,
    Repeat,
    Begin,
    End,
    WordBoundary,
    NotWordBoundary,
    Look
  };
  Kind kind = Kind::Empty;
  char32_t ch = 0;                    // Char (already case-folded under ignore-case)
  std::size_t set = 0;                // Set: index into RegexSyntax::sets
  std::vector<std::size_t> children;  // Concat, Alternation; one child for Group/Repeat/Look
  std::size_t capture = 0;            // Group: its number, 0 for a non-capturing group
  std::size_t min = 0;                // Repeat
  std::size_t max = 0;                // Repeat; kUnbounded for no upper limit
  bool greedy = true;                 // Repeat
  bool behind = false;                // Look: lookbehind rather than lookahead
  bool negated = false;               // Look
  std::size_t first_capture = 0;      // Repeat, Look: the groups inside are
  std::size_t end_capture = 0;        //   first_capture .. end_capture - 1
};

struct RegexSyntax {
  std::vector<RegexNode> nodes;
  std::size_t root = 0;
  std::vector<icu::UnicodeSet> sets;  // closed over case under ignore-case
  std::size_t capture_count = 0;
};

Result<RegexSyntax> parse_regex(std::string_view pattern, bool ignore_case);

// The simple case folding of a scalar value.
char32_t fold_case(char32_t c);

// One instruction of the matching machine.
struct RegexInst {
  enum class Op : std::uint8_t {
    Char,
    Set,
    Any,
    Split,  // continue at x first, then at y
    Jump,
    Save,   // capture slot x takes the position
    Clear,  // capture slots 2x .. 2y-1 are unset
    Begin,
    End,
    WordBoundary,
    NotWordBoundary,
    Look,
    Mark,      // register x takes the position
    Progress,  // the thread ends unless the position moved since register x was marked
    Match
  };
  Op op = Op::Match;
  char32_t ch = 0;
  std::size_t x = 0;
  std::size_t y = 0;
};

struct Regex::Program {
  struct Code {
    std::vector<RegexInst> insts;
    bool backward = false;
  };
  struct LookInfo {
    std::size_t code = 0;
    bool behind = false;
    bool negated = false;
    std::size_t first_capture = 0;
    std::size_t end_capture = 0;
  };
  std::vector<Code> codes;  // codes[0] is the whole pattern; the others are lookaround bodies
  std::vector<LookInfo> looks;
  std::vector<icu::UnicodeSet> sets;  // frozen
  std::size_t capture_count = 0;
  std::size_t register_count = 0;  // position registers after the capture slots
  bool ignore_case = false;
};

}  // namespace shell::patterns
