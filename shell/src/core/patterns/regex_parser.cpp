// Parser of ECMAScript regular expressions in the "v" (Unicode sets) mode.

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "regex_internal.h"
#include "shell/hex_digit.h"
#include "utf8_decode.h"

namespace shell::patterns {

// Simple folding maps one value to one value, so a folded Char node still stands for a single
// character. Values beyond the Unicode range come back unchanged and do not reach ICU.
char32_t fold_case(char32_t c) {
  if (c > 0x10FFFF) {
    return c;
  }
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

namespace {

// Lies outside the Unicode range, so at the end of the pattern peek() compares unequal to every
// real character and falls outside every character range.
constexpr char32_t kNone = 0xFFFFFFFF;  // past the end of the pattern

// Thrown by Parser::fail from any depth of the recursion and caught in parse_regex, so the parse
// methods return plain values and need not pass errors upwards.
struct SyntaxError {
  std::string text;
};

// These stand for themselves after a backslash, both inside and outside a class.
bool is_syntax_character(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

// These cannot stand bare as a class character. "-" is among them, so "[a-]" is an error while
// "[a\-]" holds "a" and "-".
bool is_class_set_syntax_character(char32_t c) {
  return std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}

// One of these alone is an ordinary class character, but the same one twice in a row is refused:
// "[!]" holds "!", "[!!]" is an error.
bool is_class_set_reserved_double_punctuator_char(char32_t c) {
  return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

// These may be escaped inside a class only: "[\&]" is valid, while "\&" outside a class is an
// invalid escape.
bool is_class_set_reserved_punctuator(char32_t c) {
  return std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos;
}

bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

icu::UnicodeSet range_set(char32_t first, char32_t last) {
  return icu::UnicodeSet(static_cast<UChar32>(first), static_cast<UChar32>(last));
}

icu::UnicodeSet digit_set() {
  return range_set(U'0', U'9');
}

icu::UnicodeSet word_set() {
  icu::UnicodeSet set = digit_set();
  set.add(U'A', U'Z').add(U'a', U'z').add(U'_');
  return set;
}

icu::UnicodeSet space_set() {
  icu::UnicodeSet set;
  set.add(0x09, 0x0D).add(0x20).add(0xA0).add(0x1680).add(0x2000, 0x200A).add(0x2028, 0x2029);
  set.add(0x202F).add(0x205F).add(0x3000).add(0xFEFF);
  return set;
}

// Recursive descent over the decoded pattern: parse_disjunction splits on "|", parse_alternative
// collects terms, parse_term reads an assertion or an atom with its quantifier, and groups and
// lookarounds recurse into parse_disjunction. The methods read from pos_ and advance it past what
// they consume. Nodes refer to their children by index into syntax_.nodes, because the vector may
// move its elements as it grows. A Parser serves one run(), since the result is moved out of it.
class Parser {
 public:
  Parser(std::string_view pattern, bool ignore_case)
      : text_(decode_utf8(pattern)), ignore_case_(ignore_case) {}

  RegexSyntax run() {
    syntax_.root = parse_disjunction();
    if (pos_ < text_.size()) {
      // Only an unmatched ")" stops a top-level disjunction early.
      fail("unmatched \")\"");
    }
    return std::move(syntax_);
  }

 private:
  [[noreturn]] static void fail(std::string text) { throw SyntaxError{std::move(text)}; }

  [[nodiscard]] char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : kNone;
  }
  bool eat(char32_t c) {
    if (peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char32_t c, const char* what) {
    if (!eat(c)) {
      fail(what);
    }
  }

  std::size_t add(RegexNode node) {
    syntax_.nodes.push_back(std::move(node));
    return syntax_.nodes.size() - 1;
  }
  std::size_t add_set(icu::UnicodeSet set) {
    syntax_.sets.push_back(std::move(set));
    RegexNode node;
    node.kind = RegexNode::Kind::Set;
    node.set = syntax_.sets.size() - 1;
    return add(std::move(node));
  }
  // Characters are folded here, whereas sets are widened by close_over_case, so under ignore-case
  // the input must be folded with fold_case before it is compared with ch.
  std::size_t add_char(char32_t c) {
    RegexNode node;
    node.kind = RegexNode::Kind::Char;
    node.ch = ignore_case_ ? fold_case(c) : c;
    return add(std::move(node));
  }
  void close_over_case(icu::UnicodeSet& set) const {
    if (ignore_case_) {
      set.closeOver(USET_CASE_INSENSITIVE);
      // closeOver also adds multi-character strings, such as "ss" for U+00DF. A Set node stands
      // for one character, so they are dropped.
      set.removeAllStrings();
    }
  }

  std::size_t parse_disjunction() {
    std::vector<std::size_t> alternatives{parse_alternative()};
    while (eat(U'|')) {
      alternatives.push_back(parse_alternative());
    }
    if (alternatives.size() == 1) {
      return alternatives.front();
    }
    RegexNode node;
    node.kind = RegexNode::Kind::Alternation;
    node.children = std::move(alternatives);
    return add(std::move(node));
  }

  // May consume nothing: in "a|" the second alternative is a Concat without children, which stands
  // for the empty match. The "|" or ")" that ends it is left for the caller.
  std::size_t parse_alternative() {
    RegexNode node;
    node.kind = RegexNode::Kind::Concat;
    while (pos_ < text_.size() && peek() != U'|' && peek() != U')') {
      node.children.push_back(parse_term());
    }
    return add(std::move(node));
  }

  std::size_t parse_term() {
    const char32_t c = peek();
    RegexNode assertion;
    if (c == U'^') {
      assertion.kind = RegexNode::Kind::Begin;
    } else if (c == U'$') {
      assertion.kind = RegexNode::Kind::End;
    } else if (c == U'\\' && peek(1) == U'b') {
      assertion.kind = RegexNode::Kind::WordBoundary;
    } else if (c == U'\\' && peek(1) == U'B') {
      assertion.kind = RegexNode::Kind::NotWordBoundary;
    }
    // Empty is the default kind, so here it means that no assertion was recognised.
    if (assertion.kind != RegexNode::Kind::Empty) {
      pos_ += c == U'\\' ? 2 : 1;
      refuse_quantifier();
      return add(std::move(assertion));
    }
    // Lookarounds must be told apart from other groups before parse_atom sees the "(". "(?<" alone
    // is not enough, since "(?<name>" also begins that way; the fourth character decides.
    if (c == U'(' && peek(1) == U'?' &&
        (peek(2) == U'=' || peek(2) == U'!' ||
         (peek(2) == U'<' && (peek(3) == U'=' || peek(3) == U'!')))) {
      RegexNode look;
      look.kind = RegexNode::Kind::Look;
      look.behind = peek(2) == U'<';
      // Skips "(?<" or "(?", leaving pos_ on the "!" or "=" that gives the polarity.
      pos_ += look.behind ? 3 : 2;
      look.negated = eat(U'!');
      if (!look.negated) {
        expect(U'=', "invalid group");
      }
      // Groups are numbered as they are opened, so reading the counter before and after the body
      // gives the half-open range of groups inside. For "(?=(a)(b))" at the start of a pattern
      // this is 1 to 3; without groups both ends are equal.
      look.first_capture = syntax_.capture_count + 1;
      look.children.push_back(parse_disjunction());
      expect(U')', "unterminated group");
      look.end_capture = syntax_.capture_count + 1;
      refuse_quantifier();
      return add(std::move(look));
    }
    // Taken before the atom is parsed, because a group raises the counter and belongs to the
    // captures of the repeat around it.
    const std::size_t captures_before = syntax_.capture_count;
    const std::size_t atom = parse_atom();
    return parse_quantifier(atom, captures_before + 1);
  }

  // Assertions, lookarounds included, take no quantifier in this mode, so "^*" and "(?=a)+" are
  // errors.
  void refuse_quantifier() {
    const char32_t c = peek();
    if (c == U'*' || c == U'+' || c == U'?' || c == U'{') {
      fail("nothing to repeat");
    }
  }

  // parse_alternative stops before "|" and ")", so neither arrives here.
  std::size_t parse_atom() {
    const char32_t c = peek();
    switch (c) {
      case U'.': {
        ++pos_;
        RegexNode node;
        node.kind = RegexNode::Kind::Any;
        return add(std::move(node));
      }
      case U'(':
        return parse_group();
      case U'[': {
        ++pos_;
        return add_set(parse_class());
      }
      case U'\\':
        ++pos_;
        return parse_atom_escape();
      // Also reached by a second quantifier: in "a**" the first "*" belongs to "a" and the next
      // one starts a new term.
      case U'*':
      case U'+':
      case U'?':
      case U'{':
        fail("nothing to repeat");
      case U'}':
      case U']':
        fail("lone quantifier bracket");
      default:
        ++pos_;
        return add_char(c);
    }
  }

  std::size_t parse_group() {
    ++pos_;  // "("
    RegexNode group;
    group.kind = RegexNode::Kind::Group;
    if (eat(U'?')) {
      if (eat(U':')) {
        group.capture = 0;
      } else if (eat(U'<')) {
        std::u32string name = parse_group_name();
        // names_ serves only to detect duplicates; the parsed syntax identifies groups by number.
        if (!names_.insert(name).second) {
          fail("duplicate capture group name");
        }
        group.capture = ++syntax_.capture_count;
      } else {
        fail("invalid group");
      }
    } else {
      // Numbered before the body is parsed, so numbers follow the opening parentheses: in "(a(b))"
      // the outer group is 1 and the inner one is 2.
      group.capture = ++syntax_.capture_count;
    }
    group.children.push_back(parse_disjunction());
    expect(U')', "unterminated group");
    return add(std::move(group));
  }

  std::u32string parse_group_name() {
    std::u32string name;
    while (true) {
      char32_t c = peek();
      if (c == kNone) {
        fail("invalid capture group name");
      }
      ++pos_;
      if (c == U'>') {
        break;
      }
      // An escaped character has to pass the same identifier checks as a literal one.
      if (c == U'\\') {
        if (!eat(U'u')) {
          fail("invalid capture group name");
        }
        c = parse_unicode_escape_body();
      }
      const bool start = c == U'$' || c == U'_' || u_isIDStart(static_cast<UChar32>(c));
      const bool part = start || c == 0x200C || c == 0x200D || u_isIDPart(static_cast<UChar32>(c));
      if (name.empty() ? !start : !part) {
        fail("invalid capture group name");
      }
      name += c;
    }
    if (name.empty()) {
      fail("invalid capture group name");
    }
    return name;
  }

  // Returns the atom itself when no quantifier follows; otherwise it wraps the atom in a Repeat
  // node. first_capture is the number that the first group inside the atom has, if there is one.
  std::size_t parse_quantifier(std::size_t atom, std::size_t first_capture) {
    std::size_t min = 0;
    std::size_t max = 0;
    const char32_t c = peek();
    if (c == U'*') {
      max = kUnbounded;
    } else if (c == U'+') {
      min = 1;
      max = kUnbounded;
    } else if (c == U'?') {
      max = 1;
    } else if (c == U'{') {
      const std::size_t start = pos_;
      ++pos_;
      const std::optional<std::size_t> low = parse_decimal();
      if (!low) {
        pos_ = start;
        fail("incomplete quantifier");
      }
      min = *low;
      max = min;
      if (eat(U',')) {
        const std::optional<std::size_t> high = parse_decimal();
        // "{2}" gives 2 to 2, "{2,}" gives 2 to kUnbounded and "{2,5}" gives 2 to 5.
        max = high ? *high : kUnbounded;
      }
      if (peek() != U'}') {
        fail("incomplete quantifier");
      }
      if (max < min) {
        fail("numbers out of order in {} quantifier");
      }
    } else {
      return atom;
    }
    ++pos_;
    RegexNode repeat;
    repeat.kind = RegexNode::Kind::Repeat;
    repeat.min = min;
    repeat.max = max;
    // A "?" after a complete quantifier makes it lazy, so it has to be consumed here and not left
    // to look like a second quantifier.
    repeat.greedy = !eat(U'?');
    repeat.first_capture = first_capture;
    // For the "(b)*" in "(a)(b)*" the range is 2 to 3, which covers group 2 alone.
    repeat.end_capture = syntax_.capture_count + 1;
    repeat.children.push_back(atom);
    return add(std::move(repeat));
  }

  // Decimal digits, saturating far above any count the compiler accepts.
  std::optional<std::size_t> parse_decimal() {
    if (!is_ascii_digit(peek())) {
      return std::nullopt;
    }
    std::size_t value = 0;
    while (is_ascii_digit(peek())) {
      // Clamped at each digit, so the value cannot grow with the length of the number:
      // "99999999999" yields 1000000000.
      value = std::min<std::size_t>(value * 10 + (peek() - U'0'), 1'000'000'000);
      ++pos_;
    }
    return value;
  }

  std::size_t parse_atom_escape() {
    const char32_t c = peek();
    if (c == kNone) {
      fail("\\ at end of pattern");
    }
    // Tested before the other escapes to give a specific message. "\0" is not a back reference and
    // goes on to parse_character_escape.
    if ((c >= U'1' && c <= U'9') || c == U'k') {
      fail("back references are not supported");
    }
    if (std::optional<icu::UnicodeSet> set = parse_class_escape()) {
      return add_set(std::move(*set));
    }
    return add_char(parse_character_escape(false));
  }

  // \d \D \s \S \w \W \p{...} \P{...} after the backslash; nothing for any other escape.
  std::optional<icu::UnicodeSet> parse_class_escape() {
    const char32_t c = peek();
    icu::UnicodeSet set;
    switch (c) {
      case U'd':
      case U'D':
        set = digit_set();
        break;
      case U's':
      case U'S':
        set = space_set();
        break;
      case U'w':
      case U'W':
        set = word_set();
        break;
      case U'p':
      case U'P':
        ++pos_;
        set = parse_property();
        // Closed over case before the complement, so that "\P{Lu}" under ignore-case excludes
        // every case variant of an uppercase letter. The other order would add back characters
        // that the complement had just left out.
        close_over_case(set);
        if (c == U'P') {
          set.complement();
        }
        return set;
      default:
        // pos_ has not moved at this point, so the caller can try the same character as another
        // kind of escape.
        return std::nullopt;
    }
    ++pos_;
    close_over_case(set);
    if (c == U'D' || c == U'S' || c == U'W') {
      set.complement();
    }
    return set;
  }

  icu::UnicodeSet parse_property() {
    expect(U'{', "invalid property name");
    std::string name;
    std::string value;
    bool has_value = false;
    // The end of the pattern is not an allowed character, so an unclosed "\p{" fails in the loop
    // instead of running on.
    while (peek() != U'}') {
      const char32_t c = peek();
      const bool allowed =
          (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_ascii_digit(c) || c == U'_';
      // Only the first "=" separates name and value; a second one falls through to the check of
      // allowed characters and fails.
      if (c == U'=' && !has_value) {
        has_value = true;
      } else if (!allowed) {
        fail("invalid property name");
      } else {
        (has_value ? value : name) += static_cast<char>(c);
      }
      ++pos_;
    }
    ++pos_;
    if (name.empty() || (has_value && value.empty())) {
      fail("invalid property name");
    }
    if (has_value) {
      static const std::set<std::string> kProperties = {"General_Category",  "gc", "Script", "sc",
                                                        "Script_Extensions", "scx"};
      // Only these spellings may take a value: "Script=Greek" passes, whereas a binary property
      // followed by "=" and a value is refused.
      if (kProperties.count(name) == 0) {
        fail("invalid property name");
      }
    } else {
      // A bare name must be a binary property, a general category or one of three special names.
      // Checking this first keeps other names that ICU might accept from getting through.
      const auto property = u_getPropertyEnum(name.c_str());
      const bool binary = property >= UCHAR_BINARY_START && property < UCHAR_BINARY_LIMIT;
      const bool category =
          u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str()) != UCHAR_INVALID_CODE;
      const bool special = name == "Any" || name == "ASCII" || name == "Assigned";
      if (!binary && !category && !special) {
        fail("invalid property name");
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set;
    set.applyPropertyAlias(icu::UnicodeString::fromUTF8(name), icu::UnicodeString::fromUTF8(value),
                           status);
    if (U_FAILURE(status)) {
      fail("invalid property name");
    }
    set.removeAllStrings();
    return set;
  }

  // A CharacterEscape after the backslash. Inside a class "\b" is U+0008 and the reserved
  // punctuators may be escaped.
  char32_t parse_character_escape(bool in_class) {
    const char32_t c = peek();
    if (c == kNone) {
      fail("\\ at end of pattern");
    }
    ++pos_;
    switch (c) {
      case U'f':
        return 0x0C;
      case U'n':
        return 0x0A;
      case U'r':
        return 0x0D;
      case U't':
        return 0x09;
      case U'v':
        return 0x0B;
      case U'c': {
        const char32_t letter = peek();
        if (!((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z'))) {
          fail("invalid unicode escape");
        }
        ++pos_;
        // Maps both letter cases to the same control code: "J" is 74 and "j" is 106, and both
        // leave 10, the line feed.
        return letter % 32;
      }
      case U'0':
        // A digit after "\0" would look like an octal escape, which this mode does not have.
        if (is_ascii_digit(peek())) {
          fail("invalid decimal escape");
        }
        return 0;
      case U'x': {
        const int high = hex_digit_value(peek());
        const int low = hex_digit_value(peek(1));
        if (high < 0 || low < 0) {
          fail("invalid escape");
        }
        pos_ += 2;
        return static_cast<char32_t>(high * 16 + low);
      }
      case U'u':
        return parse_unicode_escape_body();
      default:
        break;
    }
    if (is_syntax_character(c) || c == U'/') {
      return c;
    }
    // Outside a class, parse_term has already taken "\b" as a word boundary.
    if (in_class && (c == U'b' || is_class_set_reserved_punctuator(c))) {
      return c == U'b' ? 0x08 : c;
    }
    fail("invalid escape");
  }

  // After "\u": "{hex}" or four hex digits, joining an escaped surrogate pair.
  char32_t parse_unicode_escape_body() {
    if (eat(U'{')) {
      char32_t value = 0;
      std::size_t digits = 0;
      while (hex_digit_value(peek()) >= 0) {
        value = value * 16 + static_cast<char32_t>(hex_digit_value(peek()));
        // Checked at each digit, so the next multiplication by 16 cannot overflow, however many
        // leading zeros or digits follow.
        if (value > 0x10FFFF) {
          fail("invalid unicode escape");
        }
        ++pos_;
        ++digits;
      }
      if (digits == 0 || !eat(U'}')) {
        fail("invalid unicode escape");
      }
      return value;
    }
    const std::optional<char32_t> lead = read_hex4(0);
    if (!lead) {
      fail("invalid unicode escape");
    }
    pos_ += 4;
    if (*lead >= 0xD800 && *lead <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
      const std::optional<char32_t> trail = read_hex4(2);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        pos_ += 6;
        return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
      }
    }
    return *lead;
  }

  // Only looks ahead; the caller moves pos_ once it accepts the value. Past the end peek() yields
  // kNone, which is no hex digit, so a short escape gives nothing.
  [[nodiscard]] std::optional<char32_t> read_hex4(std::size_t ahead) const {
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(peek(ahead + i));
      if (digit < 0) {
        return std::nullopt;
      }
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  }

  // A class after its "[": the contents, "]", and the complement for "[^".
  icu::UnicodeSet parse_class() {
    const bool negated = eat(U'^');
    icu::UnicodeSet result;
    // An empty class is valid: "[]" matches no character, and "[^]", its complement, matches any.
    if (!eat(U']')) {
      bool range = false;
      result = parse_class_operand(true, range);
      // The first operand decides whether the class is an intersection, a subtraction or a union,
      // and the kinds cannot be mixed at one level. A bare range cannot be an operand of "&&" or
      // "--": "[a-z&&b]" fails, "[[a-z]&&b]" is accepted.
      const bool operation =
          (peek() == U'&' && peek(1) == U'&') || (peek() == U'-' && peek(1) == U'-');
      if (operation && range) {
        fail("invalid set operation in character class");
      }
      if (peek() == U'&' && peek(1) == U'&') {
        while (peek() == U'&' && peek(1) == U'&') {
          pos_ += 2;
          if (peek() == U'&') {
            fail("invalid set operation in character class");
          }
          bool ignored = false;
          // Operands arrive already closed over case, so under ignore-case the set operations
          // treat all case variants of a character alike. Ranges are off here, so in "[\w&&a-z]"
          // the "-" is left over and fails below.
          result.retainAll(parse_class_operand(false, ignored));
        }
      } else if (peek() == U'-' && peek(1) == U'-') {
        while (peek() == U'-' && peek(1) == U'-') {
          pos_ += 2;
          bool ignored = false;
          result.removeAll(parse_class_operand(false, ignored));
        }
      } else {
        while (peek() != U']' && peek() != kNone) {
          // Catches an operator after a union has begun, as in "[ab&&c]".
          if ((peek() == U'&' && peek(1) == U'&') || (peek() == U'-' && peek(1) == U'-')) {
            fail("invalid set operation in character class");
          }
          bool ignored = false;
          result.addAll(parse_class_operand(true, ignored));
        }
      }
      if (peek() == kNone) {
        fail("unterminated character class");
      }
      // Something other than "]" remains when an operator chain ends early, for example at the
      // "&&" in "[\w--a&&b]".
      if (!eat(U']')) {
        fail("invalid set operation in character class");
      }
    }
    if (negated) {
      result.complement();
    }
    return result;
  }

  // One operand of a class: a nested class, a class escape, \q{...}, a character, or (when
  // `allow_range`) a range of two characters; `range` tells whether it was a range.
  icu::UnicodeSet parse_class_operand(bool allow_range, bool& range) {
    range = false;
    const char32_t c = peek();
    if (c == kNone) {
      fail("unterminated character class");
    }
    if (c == U'[') {
      ++pos_;
      // The nested call consumes its own "]" and applies its own "^", so the outer class receives
      // a finished set.
      return parse_class();
    }
    if (c == U'\\') {
      ++pos_;
      if (std::optional<icu::UnicodeSet> set = parse_class_escape()) {
        return std::move(*set);
      }
      if (peek() == U'q') {
        ++pos_;
        return parse_class_strings();
      }
      // Steps back onto the backslash, because parse_class_set_character expects to see the whole
      // escape.
      --pos_;
    }
    const char32_t first = parse_class_set_character();
    // In "a--b" the first "-" belongs to the subtraction operator and must stay for parse_class.
    // The range end is read as a character, so a class escape such as "\d" is not accepted there.
    if (allow_range && peek() == U'-' && peek(1) != U'-') {
      ++pos_;
      const char32_t last = parse_class_set_character();
      if (last < first) {
        fail("range out of order in character class");
      }
      icu::UnicodeSet set = range_set(first, last);
      close_over_case(set);
      range = true;
      return set;
    }
    icu::UnicodeSet set = range_set(first, first);
    close_over_case(set);
    return set;
  }

  char32_t parse_class_set_character() {
    const char32_t c = peek();
    if (c == kNone) {
      fail("unterminated character class");
    }
    if (c == U'\\') {
      ++pos_;
      return parse_character_escape(true);
    }
    if (is_class_set_syntax_character(c)) {
      fail("invalid character in character class");
    }
    // Compares unescaped characters only; escaping the first of a pair returns above and avoids
    // the error.
    if (is_class_set_reserved_double_punctuator_char(c) && peek(1) == c) {
      fail("invalid set operation in character class");
    }
    ++pos_;
    return c;
  }

  // "\q{a|b|c}" after the "q": alternatives of one character each.
  icu::UnicodeSet parse_class_strings() {
    expect(U'{', "invalid escape");
    icu::UnicodeSet set;
    while (true) {
      std::size_t length = 0;
      // An unclosed "\q{" ends here too, since parse_class_set_character fails at the end of the
      // pattern.
      while (peek() != U'|' && peek() != U'}') {
        set.add(static_cast<UChar32>(parse_class_set_character()));
        ++length;
      }
      // Rejects empty alternatives as well as long ones: "\q{a|b}" is accepted, "\q{}" and
      // "\q{ab}" are not.
      if (length != 1) {
        fail("strings of other than one character in a class are not supported");
      }
      if (eat(U'}')) {
        break;
      }
      ++pos_;  // "|"
    }
    close_over_case(set);
    return set;
  }

  std::vector<char32_t> text_;
  std::size_t pos_ = 0;
  bool ignore_case_ = false;
  RegexSyntax syntax_;
  std::set<std::u32string> names_;
};

}  // namespace

// Turns SyntaxError into an Error that quotes the pattern, so syntax failures leave this function
// as a Result and not as an exception.
Result<RegexSyntax> parse_regex(std::string_view pattern, bool ignore_case) {
  try {
    Parser parser(pattern, ignore_case);
    return parser.run();
  } catch (const SyntaxError& error) {
    return Error{"Invalid regular expression: /" + std::string(pattern) + "/: " + error.text};
  }
}

}  // namespace shell::patterns
