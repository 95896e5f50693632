/*
 * Turns the pattern of one URL component into a list of parts, and turns such a list into a
 * regular expression with its group names or back into a pattern string. parse_pattern_string runs
 * the lexer and then PatternParser, which gathers plain text in a pending buffer and flushes it as
 * a fixed part before a part of another kind is added. Wildcard parts carry no expression of their
 * own, so the generators rebuild it from the options and need the same options that were used for
 * parsing.
 */
#include "pattern_parser.h"

#include <optional>
#include <set>

#include "pattern_tokenizer.h"
#include "utf8_decode.h"

namespace shell::patterns {

std::u32string escape_regexp_string(std::u32string_view input) {
  std::u32string result;
  for (const char32_t c : input) {
    if (std::u32string_view(U".+*?^${}()[]|/\\").find(c) != std::u32string_view::npos) {
      result += U'\\';
    }
    result += c;
  }
  return result;
}

// Escapes what the pattern syntax would read as an operator, so the text parses back as plain
// characters. The set is smaller than the one for regular expressions: "/" and "." stay as they
// are.
std::u32string escape_pattern_string(std::u32string_view input) {
  std::u32string result;
  for (const char32_t c : input) {
    if (std::u32string_view(U"+*?:{}()\\").find(c) != std::u32string_view::npos) {
      result += U'\\';
    }
    result += c;
  }
  return result;
}

// Matches one or more characters other than the delimiter, as few as possible. The delimiter "/"
// gives "[^\/]+?"; an empty one gives "[^]+?", which in ECMAScript syntax accepts any character.
std::u32string segment_wildcard_regexp(const PatternOptions& options) {
  return U"[^" + escape_regexp_string(options.delimiter) + U"]+?";
}

namespace {

std::u32string_view modifier_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::ZeroOrMore:
      return U"*";
    case PartModifier::Optional:
      return U"?";
    case PartModifier::OneOrMore:
      return U"+";
    case PartModifier::None:
      break;
  }
  return U"";
}

// Carries an error message out of nested parser calls; parse_pattern_string catches it and returns
// it as an Error.
struct ParseFailure {
  std::string text;
};

// Recursive descent over the tokens with one token of look-ahead. The list must end with an End
// token: it is consumed only as the last step of run, which keeps the unchecked reads of
// tokens_[index_] in range.
class PatternParser {
 public:
  PatternParser(std::u32string_view input, std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encode)
      : input_(input),
        tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::vector<Part> run() {
    while (index_ < tokens_.size()) {
      // A character is taken before the name because it may be the prefix of the group that
      // follows. If no group follows, it is handled as plain text below.
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::u32string prefix;
        if (char_token != nullptr) {
          prefix = char_token->value;
        }
        // Only the configured prefix stays with the group. With prefix "/", "/foo/:id" gives the
        // fixed text "/foo" and a group "id" with prefix "/", while in "a:id" the "a" joins the
        // fixed text.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        maybe_add_part_from_pending_fixed_value();
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, U"", modifier);
        continue;
      }
      const Token* fixed_token = char_token;
      if (fixed_token == nullptr) {
        fixed_token = try_consume(TokenType::EscapedChar);
      }
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      // In braces, text on either side of the group becomes its prefix and suffix whatever the
      // options say. A group without a name or expression has all its text in `prefix`, as the
      // first consume_text takes it.
      if (try_consume(TokenType::Open) != nullptr) {
        const std::u32string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        const std::u32string suffix = consume_text();
        consume_required(TokenType::Close);
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
        continue;
      }
      // What remains must be End; another token here, such as a stray "}", is an error.
      maybe_add_part_from_pending_fixed_value();
      consume_required(TokenType::End);
    }
    return std::move(parts_);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw ParseFailure{"TypeError: invalid URL pattern \"" + to_utf8(input_) + "\": " + why};
  }

  // Returns null and consumes nothing if the type differs. The pointer leads into tokens_, which
  // is not changed during the parse, so it stays valid.
  const Token* try_consume(TokenType type) {
    const Token& next = tokens_[index_];
    if (next.type != type) {
      return nullptr;
    }
    ++index_;
    return &next;
  }
  // The lexer has one token type for "*" as wildcard and as modifier; in this position it is a
  // modifier.
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::OtherModifier);
    return token != nullptr ? token : try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    // After a name, "*" is left for try_consume_modifier, so ":id*" is a repeated group. Without a
    // name it is a wildcard, and in "**" the second star modifies the first.
    if (name_token == nullptr && token == nullptr) {
      token = try_consume(TokenType::Asterisk);
    }
    return token;
  }
  void consume_required(TokenType type) {
    if (try_consume(type) == nullptr) {
      const Token& token = tokens_[index_];
      fail(token.type == TokenType::End ? "unexpected end"
                                        : "unexpected \"" + to_utf8(token.value) + "\" at offset " +
                                              std::to_string(token.index));
    }
  }
  std::u32string consume_text() {
    std::u32string result;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (token == nullptr) {
        token = try_consume(TokenType::EscapedChar);
      }
      if (token == nullptr) {
        return result;
      }
      result += token->value;
    }
  }

  // Passes literal text through the callback of the component. A rejected text ends the parse with
  // the callback's own message.
  std::u32string encode(std::u32string_view value) const {
    Result<std::string> encoded = encode_(to_utf8(value));
    if (!encoded) {
      throw ParseFailure{encoded.error().text};
    }
    return to_scalars(*encoded);
  }

  // Neighbouring characters are collected first, so the callback sees the whole run in one call
  // and the list gets one part for it.
  void maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) {
      return;
    }
    Part part;
    part.type = PartType::FixedText;
    part.value = encode(pending_fixed_value_);
    pending_fixed_value_.clear();
    parts_.push_back(std::move(part));
  }

  void add_part(const std::u32string& prefix, const Token* name_token,
                const Token* regexp_or_wildcard, const std::u32string& suffix,
                const Token* modifier_token) {
    PartModifier modifier = PartModifier::None;
    if (modifier_token != nullptr) {
      if (modifier_token->value == U"?") {
        modifier = PartModifier::Optional;
      } else if (modifier_token->value == U"*") {
        modifier = PartModifier::ZeroOrMore;
      } else if (modifier_token->value == U"+") {
        modifier = PartModifier::OneOrMore;
      }
    }
    // Braces without a group or modifier have no effect, so "a{b}c" ends up as the single fixed
    // text "abc".
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == PartModifier::None) {
      pending_fixed_value_ += prefix;
      return;
    }
    // Must come before the new part is pushed, or the text would end up behind it.
    maybe_add_part_from_pending_fixed_value();
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      // A braced group of fixed text with a modifier; it cannot have a suffix.
      if (prefix.empty()) {
        return;
      }
      Part part;
      part.type = PartType::FixedText;
      part.value = encode(prefix);
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return;
    }
    std::u32string regexp_value;
    if (regexp_or_wildcard == nullptr) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    PartType type = PartType::Regexp;
    // An expression typed out exactly like one of the wildcards becomes that wildcard type, so
    // both spellings give the same part. The value is cleared because the type now says it all.
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::u32string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else if (regexp_or_wildcard != nullptr) {
      // Groups without a name are numbered from 0 in order of appearance. Named groups do not use
      // up a number.
      const std::string number = std::to_string(next_numeric_name_++);
      name.assign(number.begin(), number.end());
    }
    // Names must be unique, since they identify the captured groups.
    if (!names_.insert(name).second) {
      fail("duplicate group name \"" + to_utf8(name) + "\"");
    }
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = encode(prefix);
    part.suffix = encode(suffix);
    parts_.push_back(std::move(part));
  }

  // The view and the two references below are not owned, so the parser must not outlive the
  // arguments of parse_pattern_string.
  std::u32string_view input_;
  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::u32string segment_wildcard_;
  std::vector<Part> parts_;
  // Plain text not yet turned into a part and not yet encoded.
  std::u32string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
  std::set<std::u32string> names_;
};

bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::u32string_view input,
                                               const PatternOptions& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(input, TokenizePolicy::Strict);
  if (!tokens) {
    return tokens.error();
  }
  // Only ParseFailure becomes an Error; other exceptions pass through.
  try {
    return PatternParser(input, std::move(*tokens), options, encode).run();
  } catch (const ParseFailure& failure) {
    return Error{failure.text};
  }
}

// Each part that is not fixed text adds one name and writes one capturing group around its value,
// while the helper groups are "(?:...)". This keeps names in the order of the captures. The "^"
// and "$" make the expression cover the whole component.
GeneratedRegex generate_regex_and_names(const std::vector<Part>& parts,
                                        const PatternOptions& options) {
  GeneratedRegex out;
  std::u32string& result = out.pattern;
  result = U"^";
  for (const Part& part : parts) {
    const std::u32string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += U"(?:" + escape_regexp_string(part.value) + U")";
        result += modifier;
      }
      continue;
    }
    out.names.push_back(part.name);
    std::u32string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    const bool single =
        part.modifier == PartModifier::None || part.modifier == PartModifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += U"(" + regexp_value + U")";
        result += modifier;
      } else {
        // The capture is put around the repetition; with "(...)*" it would hold only the last
        // round.
        result += U"((?:" + regexp_value + U")";
        result += modifier;
        result += U")";
      }
      continue;
    }
    const std::u32string prefix = escape_regexp_string(part.prefix);
    const std::u32string suffix = escape_regexp_string(part.suffix);
    if (single) {
      // The modifier applies to prefix, value and suffix together, so an optional "/:id" also
      // drops its "/".
      result += U"(?:" + prefix + U"(" + regexp_value + U")" + suffix + U")";
      result += modifier;
      continue;
    }
    // Repeats the value with suffix and prefix between the rounds, all within one capture. For
    // "/:path*" with "/" as prefix and delimiter the result is
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?", which captures "a/b" from "/a/b".
    result += U"(?:" + prefix + U"((?:" + regexp_value + U")(?:" + suffix + prefix + U"(?:" +
              regexp_value + U"))*)" + suffix + U")";
    // One round is already required by the expression; zero rounds means the whole of it may be
    // missing.
    if (part.modifier == PartModifier::ZeroOrMore) {
      result += U"?";
    }
  }
  result += U"$";
  return out;
}

// Writes each part in a short form that still parses back to the same part. Braces, parentheses
// and backslashes are added where a neighbour would otherwise be read as belonging to it.
std::u32string generate_pattern_string(const std::vector<Part>& parts,
                                       const PatternOptions& options) {
  std::u32string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    const std::u32string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        result += U"{" + escape_pattern_string(part.value) + U"}";
        result += modifier;
      }
      continue;
    }
    // A leading digit marks a name that the parser numbered itself; such names are not written
    // out.
    const bool custom_name = part.name.empty() || !is_ascii_digit(part.name.front());
    // A suffix, or a prefix other than the configured one, can only be expressed in braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Text after a bare ":a" could be taken into it. With "b" next, ":ab" would be a single name,
    // so "{:a}b" is written; an unnamed group next, as in ":a(x)", would become the expression of
    // "a".
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(next->value.front(), false);
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name.front());
      }
    }
    // If the fixed text before ends in the prefix character, a plain "/:id" would make that "/"
    // the prefix of the group. "/{:id}" keeps it as separate text.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::FixedText && !previous->value.empty() &&
        options.prefix.size() == 1 && previous->value.back() == options.prefix.front()) {
      needs_grouping = true;
    }
    if (needs_grouping) {
      result += U"{";
    }
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += U":" + part.name;
    }
    if (part.type == PartType::Regexp) {
      result += U"(" + part.value + U")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += U"(" + segment_wildcard_regexp(options) + U")";
    } else if (part.type == PartType::FullWildcard) {
      // A bare "*" directly after a group without a modifier would be read as that group's
      // modifier, so the expression in parentheses is used there, and also after a name.
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::FixedText ||
           previous->modifier != PartModifier::None || needs_grouping || !part.prefix.empty())) {
        result += U"*";
      } else {
        result += U"(";
        result += kFullWildcardRegexp;
        result += U")";
      }
    }
    // Keeps the suffix out of the name: with name "a" and suffix "b", "{:a\b}" is written because
    // "{:ab}" would be a group called "ab".
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(part.suffix.front(), false)) {
      result += U"\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) {
      result += U"}";
    }
    // Goes after the closing brace, so that it applies to the whole group.
    result += modifier;
  }
  return result;
}

}  // namespace shell::patterns
