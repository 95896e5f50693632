// The matching machine: all threads advance together over the input, one scalar value at a
// time, in priority order, so the first thread to finish is the match a backtracking search
// would report, found without backtracking.

#include <optional>
#include <unordered_map>
#include <utility>

#include "regex_internal.h"
#include "utf8_decode.h"

namespace shell::patterns {
namespace {

using Captures = std::vector<long>;  // slot 2i / 2i+1: start / end of group i; -1 unset

bool is_line_terminator(char32_t c) {
  return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

// Positions in the machine are character indexes; offsets translates them back to bytes. "é1"
// gives two characters and the offsets 0, 2, 3. An invalid byte is replaced only in chars, so
// captured text still comes from the original bytes.
struct Subject {
  std::vector<char32_t> chars;       // invalid bytes read as U+FFFD
  std::vector<std::size_t> offsets;  // byte offset of each character, and of the end
};

Subject read_subject(std::string_view input) {
  Subject subject;
  std::size_t pos = 0;
  while (pos < input.size()) {
    subject.offsets.push_back(pos);
    const char32_t c = decode_utf8_at(input, pos);
    subject.chars.push_back(c >= kInvalidByteBase ? char32_t{0xFFFD} : c);
  }
  subject.offsets.push_back(input.size());
  return subject;
}

// Runs the program's codes over one subject. Lookaround results are kept per position for the life
// of the machine, so a machine serves one program and one input only.
class Machine {
 public:
  Machine(const Regex::Program& program, const Subject& subject)
      : program_(program), subject_(subject), look_results_(program.looks.size()) {}

  // Runs one code from `start`. With `search`, a new attempt starts at every later position
  // (forward codes only) until one attempt succeeds.
  std::optional<Captures> run(std::size_t code_index, std::size_t start, bool search) {
    const Regex::Program::Code& code = program_.codes[code_index];
    // Captures and progress registers share one vector, so copying a thread's captures carries its
    // marks along.
    const std::size_t slots = 2 * (program_.capture_count + 1) + program_.register_count;
    List current(code.insts.size());
    List next(code.insts.size());
    std::optional<Captures> matched;
    std::size_t pos = start;
    const std::size_t length = subject_.chars.size();
    // The seen entries start at 0, so the generation must be at least 1 before the first
    // add_thread, or every instruction would count as visited.
    ++current.generation;
    add_thread(code, current, 0, Captures(slots, -1), pos);
    while (true) {
      // An empty list ends a plain run. A search goes on while nothing has matched, because a
      // fresh attempt is added at the next position.
      if (current.threads.empty() && (!search || matched)) {
        break;
      }
      const bool can_step = code.backward ? pos > 0 : pos < length;
      const char32_t c = can_step ? subject_.chars[code.backward ? pos - 1 : pos] : 0;
      // This wraps around for a backward code at position 0, but it is used only when can_step
      // holds.
      const std::size_t next_pos = code.backward ? pos - 1 : pos + 1;
      ++next.generation;
      next.threads.clear();
      for (Thread& thread : current.threads) {
        const RegexInst& inst = code.insts[thread.pc];
        if (inst.op == RegexInst::Op::Match) {
          // Threads ahead of this one have already stepped into next and may replace the match
          // later. For "a*" on "aa" the recorded end goes from 0 to 1 to 2, because the thread
          // that takes another a comes first.
          matched = std::move(thread.caps);
          break;  // threads after this one have lower priority
        }
        if (can_step && consumes(inst, c)) {
          add_thread(code, next, thread.pc + 1, std::move(thread.caps), next_pos);
        }
      }
      // The check comes after the thread loop so that a Match waiting at the edge of the input is
      // still seen.
      if (!can_step) {
        break;
      }
      pos = next_pos;
      std::swap(current, next);
      // The new attempt joins behind the surviving threads, so earlier starts win and the match is
      // the leftmost one. It also skips instructions that an earlier start has already reached at
      // this position.
      if (search && !matched) {
        add_thread(code, current, 0, Captures(slots, -1), pos);
      }
    }
    return matched;
  }

 private:
  struct Thread {
    std::size_t pc;
    Captures caps;
  };
  // Raising the generation empties seen without touching its entries, which saves clearing one
  // entry per instruction for every character.
  struct List {
    explicit List(std::size_t size) : seen(size, 0) {}
    std::vector<Thread> threads;
    std::vector<std::size_t> seen;  // generation in which an instruction was reached
    std::size_t generation = 0;
  };

  [[nodiscard]] bool consumes(const RegexInst& inst, char32_t c) const {
    switch (inst.op) {
      case RegexInst::Op::Char:
        // Only the input side is folded, so inst.ch must already be in folded form when case is
        // ignored.
        return (program_.ignore_case ? fold_case(c) : c) == inst.ch;
      case RegexInst::Op::Set:
        // The character is looked up unfolded, so a set has to contain its case variants itself.
        return program_.sets[inst.x].contains(static_cast<UChar32>(c));
      case RegexInst::Op::Any:
        return !is_line_terminator(c);
      default:
        return false;
    }
  }

  [[nodiscard]] bool is_word_at(std::size_t index) const {
    const char32_t c = subject_.chars[index];
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
        c == U'_') {
      return true;
    }
    // U+017F and U+212A fold to "s" and "k", which makes them word characters when case is
    // ignored.
    return program_.ignore_case && (c == 0x017F || c == 0x212A);
  }

  [[nodiscard]] bool at_word_boundary(std::size_t pos) const {
    // Outside the input counts as a non-word character, so a word touching either end has a
    // boundary there.
    const bool before = pos > 0 && is_word_at(pos - 1);
    const bool after = pos < subject_.chars.size() && is_word_at(pos);
    return before != after;
  }

  // The lookaround's own result at a position, computed once.
  const std::optional<Captures>& look_at(std::size_t look_index, std::size_t pos) {
    auto& results = look_results_[look_index];
    // The position alone suffices as the key: run starts with unset captures and sees nothing of
    // the calling thread. The returned reference stays valid because later insertions do not move
    // the elements of an unordered_map.
    if (auto found = results.find(pos); found != results.end()) {
      return found->second;
    }
    const Regex::Program::LookInfo& look = program_.looks[look_index];
    std::optional<Captures> result = run(look.code, pos, false);
    return results.emplace(pos, std::move(result)).first->second;
  }

  // Follows every instruction that consumes nothing, depth first in priority order, and queues
  // the threads that wait for a character (or have matched).
  void add_thread(const Regex::Program::Code& code, List& list, std::size_t pc, Captures caps,
                  std::size_t pos) {
    std::vector<Thread> stack;
    stack.push_back({pc, std::move(caps)});
    while (!stack.empty()) {
      Thread thread = std::move(stack.back());
      stack.pop_back();
      // The first thread to reach an instruction at this position has the highest priority, so
      // later arrivals are dropped. This also ends loops that consume nothing.
      if (list.seen[thread.pc] == list.generation) {
        continue;
      }
      list.seen[thread.pc] = list.generation;
      const RegexInst& inst = code.insts[thread.pc];
      switch (inst.op) {
        case RegexInst::Op::Jump:
          stack.push_back({inst.x, std::move(thread.caps)});
          break;
        case RegexInst::Op::Split:
          // The stack is last in, first out: y goes in first so that the preferred x and
          // everything reachable from it is followed before y.
          stack.push_back({inst.y, thread.caps});
          stack.push_back({inst.x, std::move(thread.caps)});
          break;
        case RegexInst::Op::Save:
          thread.caps[inst.x] = static_cast<long>(pos);
          stack.push_back({thread.pc + 1, std::move(thread.caps)});
          break;
        case RegexInst::Op::Mark:
          thread.caps[inst.x] = static_cast<long>(pos);
          stack.push_back({thread.pc + 1, std::move(thread.caps)});
          break;
        case RegexInst::Op::Progress:
          // An iteration that ends where its Mark was set has consumed nothing, and its thread
          // dies here. The alternative that Split left on the stack carries on with its own
          // captures.
          if (thread.caps[inst.x] != static_cast<long>(pos)) {
            stack.push_back({thread.pc + 1, std::move(thread.caps)});
          }
          break;
        case RegexInst::Op::Clear:
          for (std::size_t slot = 2 * inst.x; slot < 2 * inst.y; ++slot) {
            thread.caps[slot] = -1;
          }
          stack.push_back({thread.pc + 1, std::move(thread.caps)});
          break;
        case RegexInst::Op::Begin:
          // Only the very start of the input qualifies, not the start of a later line. End is just
          // as strict about the end of the input.
          if (pos == 0) {
            stack.push_back({thread.pc + 1, std::move(thread.caps)});
          }
          break;
        case RegexInst::Op::End:
          if (pos == subject_.chars.size()) {
            stack.push_back({thread.pc + 1, std::move(thread.caps)});
          }
          break;
        case RegexInst::Op::WordBoundary:
        case RegexInst::Op::NotWordBoundary:
          if (at_word_boundary(pos) == (inst.op == RegexInst::Op::WordBoundary)) {
            stack.push_back({thread.pc + 1, std::move(thread.caps)});
          }
          break;
        case RegexInst::Op::Look: {
          const Regex::Program::LookInfo& look = program_.looks[inst.x];
          const std::optional<Captures>& result = look_at(inst.x, pos);
          // The thread dies when a positive lookaround has no match or a negated one has a match.
          if (result.has_value() == look.negated) {
            break;
          }
          // Only a positive lookaround gets here with a result. Just its own groups are copied, so
          // captures the thread made elsewhere survive.
          if (result) {
            for (std::size_t group = look.first_capture; group < look.end_capture; ++group) {
              thread.caps[2 * group] = (*result)[2 * group];
              thread.caps[2 * group + 1] = (*result)[2 * group + 1];
            }
          }
          stack.push_back({thread.pc + 1, std::move(thread.caps)});
          break;
        }
        case RegexInst::Op::Char:
        case RegexInst::Op::Set:
        case RegexInst::Op::Any:
        case RegexInst::Op::Match:
          // These instructions are left for the loop in run, and the order of insertion is their
          // priority.
          list.threads.push_back(std::move(thread));
          break;
      }
    }
  }

  const Regex::Program& program_;
  const Subject& subject_;
  std::vector<std::unordered_map<std::size_t, std::optional<Captures>>> look_results_;
};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> Regex::exec(std::string_view input) const {
  if (!program_) {
    return std::nullopt;
  }
  const Subject subject = read_subject(input);
  Machine machine(*program_, subject);
  const std::optional<Captures> caps = machine.run(0, 0, true);
  if (!caps) {
    return std::nullopt;
  }
  std::vector<std::optional<std::string>> groups;
  groups.reserve(program_->capture_count + 1);
  for (std::size_t group = 0; group <= program_->capture_count; ++group) {
    const long start = (*caps)[2 * group];
    const long end = (*caps)[2 * group + 1];
    // A group that took no part has unset slots and is reported as nothing, unlike a group that
    // matched empty, whose start and end are equal.
    if (start < 0 || end < 0) {
      groups.emplace_back(std::nullopt);
      continue;
    }
    const std::size_t from = subject.offsets[static_cast<std::size_t>(start)];
    const std::size_t to = subject.offsets[static_cast<std::size_t>(end)];
    groups.emplace_back(std::string(input.substr(from, to - from)));
  }
  return groups;
}

}  // namespace shell::patterns
