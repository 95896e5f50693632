// Turns a parsed pattern into the instructions of the matching machine.

#include <utility>

#include "regex_internal.h"

namespace shell::patterns {
namespace {

// Counted repetition copies its body; past this many instructions a pattern is refused.
constexpr std::size_t kMaxInstructions = 200'000;

// Thrown by push and caught in Regex::compile, so the recursive emit methods need not pass an
// error back through every level.
struct TooLarge {};

// Walks the syntax tree recursively and appends instructions to the code selected by current_. The
// pattern itself is code 0, and each lookaround gets a code of its own. Branch targets are indexes
// within one code, and instructions are patched through their index because a later push may move
// them in memory.
class Emitter {
 public:
  Emitter(const RegexSyntax& syntax, Regex::Program& program)
      : syntax_(syntax), program_(program) {}

  void emit_code(std::size_t code_index, std::size_t root, bool backward, bool whole) {
    // A lookaround calls this again while the enclosing code is half written, so the selected code
    // is restored at the end. Only the whole pattern saves slots 0 and 1; for a lookaround,
    // success and the groups inside it are what count.
    const std::size_t saved = current_;
    current_ = code_index;
    program_.codes[current_].backward = backward;
    if (whole) {
      push({RegexInst::Op::Save, 0, 0, 0});
    }
    emit(root, backward);
    if (whole) {
      push({RegexInst::Op::Save, 0, 1, 0});
    }
    push({RegexInst::Op::Match, 0, 0, 0});
    current_ = saved;
  }

 private:
  std::vector<RegexInst>& code() { return program_.codes[current_].insts; }
  std::size_t pc() { return code().size(); }
  std::size_t push(RegexInst inst) {
    // The total runs across all codes, so the limit also covers instructions emitted for
    // lookarounds.
    if (++total_ > kMaxInstructions) {
      throw TooLarge{};
    }
    code().push_back(inst);
    return code().size() - 1;
  }

  void emit(std::size_t index, bool backward) {
    const RegexNode& node = syntax_.nodes[index];
    using Kind = RegexNode::Kind;
    using Op = RegexInst::Op;
    switch (node.kind) {
      case Kind::Empty:
        break;
      case Kind::Char:
        push({Op::Char, node.ch, 0, 0});
        break;
      case Kind::Set:
        push({Op::Set, 0, node.set, 0});
        break;
      case Kind::Any:
        push({Op::Any, 0, 0, 0});
        break;
      case Kind::Begin:
        push({Op::Begin, 0, 0, 0});
        break;
      case Kind::End:
        push({Op::End, 0, 0, 0});
        break;
      case Kind::WordBoundary:
        push({Op::WordBoundary, 0, 0, 0});
        break;
      case Kind::NotWordBoundary:
        push({Op::NotWordBoundary, 0, 0, 0});
        break;
      case Kind::Concat:
        // A backward body consumes its pieces from the right.
        if (backward) {
          for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
            emit(*it, backward);
          }
        } else {
          for (const std::size_t child : node.children) {
            emit(child, backward);
          }
        }
        break;
      case Kind::Alternation: {
        std::vector<std::size_t> jumps;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          if (i + 1 == node.children.size()) {
            emit(node.children[i], backward);
            break;
          }
          // Each branch but the last gets a Split that prefers it over the rest, and a Jump past
          // the end. "a|b" becomes 0: Split 1, 3; 1: a; 2: Jump 4; 3: b. The jump targets are
          // known only once the last branch is out.
          const std::size_t split = push({Op::Split, 0, 0, 0});
          code()[split].x = pc();
          emit(node.children[i], backward);
          jumps.push_back(push({Op::Jump, 0, 0, 0}));
          code()[split].y = pc();
        }
        for (const std::size_t jump : jumps) {
          code()[jump].x = pc();
        }
        break;
      }
      case Kind::Group:
        if (node.capture == 0) {
          emit(node.children.front(), backward);
        } else {
          // Group i owns slots 2i and 2i+1. A backward body meets the group's right edge first, so
          // the two saves swap places and the even slot still holds the smaller position.
          const std::size_t open = 2 * node.capture;
          push({Op::Save, 0, backward ? open + 1 : open, 0});
          emit(node.children.front(), backward);
          push({Op::Save, 0, backward ? open : open + 1, 0});
        }
        break;
      case Kind::Repeat:
        emit_repeat(node, backward);
        break;
      case Kind::Look: {
        Regex::Program::LookInfo look;
        look.code = program_.codes.size();
        look.behind = node.behind;
        look.negated = node.negated;
        look.first_capture = node.first_capture;
        look.end_capture = node.end_capture;
        program_.codes.emplace_back();
        program_.looks.push_back(look);
        // The index is taken before the body is emitted, because lookarounds nested in the body
        // append entries of their own. The body's direction comes from this node and not from the
        // enclosing code, so a lookahead inside a lookbehind still runs forward.
        const std::size_t look_index = program_.looks.size() - 1;
        emit_code(look.code, node.children.front(), node.behind, false);
        push({Op::Look, 0, look_index, 0});
        break;
      }
    }
  }

  // Whether a node can match without consuming anything.
  [[nodiscard]] bool nullable(std::size_t index) const {
    const RegexNode& node = syntax_.nodes[index];
    switch (node.kind) {
      case RegexNode::Kind::Char:
      case RegexNode::Kind::Set:
      case RegexNode::Kind::Any:
        return false;
      case RegexNode::Kind::Concat:
        for (const std::size_t child : node.children) {
          if (!nullable(child)) {
            return false;
          }
        }
        return true;
      case RegexNode::Kind::Alternation:
        for (const std::size_t child : node.children) {
          if (nullable(child)) {
            return true;
          }
        }
        return false;
      case RegexNode::Kind::Group:
        return nullable(node.children.front());
      case RegexNode::Kind::Repeat:
        return node.min == 0 || nullable(node.children.front());
      // What remains is the empty node, the position assertions and the lookarounds, none of which
      // moves the position.
      default:
        return true;
    }
  }

  // One iteration of a repetition. Each starts with the groups inside it unset; an optional
  // iteration (past the minimum count) that consumes nothing fails, so that "(a*)?" leaves
  // its group unset on empty input rather than matching it empty.
  void emit_iteration(const RegexNode& node, bool backward, bool optional) {
    const bool check = optional && nullable(node.children.front());
    std::size_t mark = 0;
    if (check) {
      // Position registers live behind the capture slots, so capture_count must be final before
      // emission starts. Every emitted copy takes a fresh register, which keeps nested repetitions
      // from overwriting each other's marks.
      mark = 2 * (program_.capture_count + 1) + program_.register_count++;
      push({RegexInst::Op::Mark, 0, mark, 0});
    }
    // The group range is half open. Without the reset, "(?:(a)|b)*" on "ab" would still report "a"
    // for group 1, although the last iteration took the other branch.
    if (node.end_capture > node.first_capture) {
      push({RegexInst::Op::Clear, 0, node.first_capture, node.end_capture});
    }
    emit(node.children.front(), backward);
    if (check) {
      push({RegexInst::Op::Progress, 0, mark, 0});
    }
  }

  void emit_repeat(const RegexNode& node, bool backward) {
    using Op = RegexInst::Op;
    // Mandatory iterations are plain copies with no progress check, so they may match empty:
    // "(a*)+" on empty input sets its group to the empty string.
    for (std::size_t i = 0; i < node.min; ++i) {
      emit_iteration(node, backward, false);
    }
    if (node.max == kUnbounded) {
      // The loop returns to the Split, which chooses between another iteration and leaving. "a+"
      // becomes 0: a; 1: Split 2, 4; 2: a; 3: Jump 1. A lazy loop swaps the two targets, since x
      // is the preferred one.
      const std::size_t loop = push({Op::Split, 0, 0, 0});
      const std::size_t body = pc();
      emit_iteration(node, backward, true);
      push({Op::Jump, 0, loop, 0});
      const std::size_t exit = pc();
      code()[loop].x = node.greedy ? body : exit;
      code()[loop].y = node.greedy ? exit : body;
      return;
    }
    std::vector<std::size_t> splits;
    for (std::size_t i = node.min; i < node.max; ++i) {
      const std::size_t split = push({Op::Split, 0, 0, 0});
      splits.push_back(split);
      code()[split].x = pc();  // the body; the exit is filled in below
      emit_iteration(node, backward, true);
    }
    const std::size_t exit = pc();
    // Every Split leaves to the common end, so declining one optional copy skips the later ones
    // too. For "a{2,3}" two copies of a are followed by 2: Split 3, 4 and 3: a.
    for (const std::size_t split : splits) {
      const std::size_t body = code()[split].x;
      code()[split].x = node.greedy ? body : exit;
      code()[split].y = node.greedy ? exit : body;
    }
  }

  const RegexSyntax& syntax_;
  Regex::Program& program_;
  std::size_t current_ = 0;
  std::size_t total_ = 0;
};

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, bool ignore_case) {
  auto syntax = parse_regex(pattern, ignore_case);
  if (!syntax) {
    return syntax.error();
  }
  auto program = std::make_shared<Program>();
  // The emitter derives register slots from this count, so it is set before emission.
  program->capture_count = syntax->capture_count;
  program->ignore_case = ignore_case;
  program->codes.emplace_back();
  try {
    Emitter emitter(*syntax, *program);
    emitter.emit_code(0, syntax->root, false, true);
  } catch (const TooLarge&) {
    // The partly built program is dropped here, and the caller receives an ordinary error result.
    return Error{"Invalid regular expression: /" + std::string(pattern) +
                 "/: regular expression too large"};
  }
  // Set instructions refer to sets by index, so moving the vector after emission keeps them valid.
  program->sets = std::move(syntax->sets);
  for (icu::UnicodeSet& set : program->sets) {
    // Freezing makes a set immutable and speeds up its lookups. It has to happen before the
    // program becomes const and is shared by copies of the Regex.
    set.freeze();
  }
  Regex regex;
  regex.program_ = std::move(program);
  return regex;
}

std::size_t Regex::capture_count() const {
  // A default-constructed Regex has no program and reports no groups.
  return program_ ? program_->capture_count : 0;
}

}  // namespace shell::patterns
