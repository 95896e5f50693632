/*
 * Compiles glob patterns into a token list and tests text against it, with both decoded from UTF-8
 * first so that a token covers code points rather than bytes. compile turns the pattern into
 * literals, "?", sets and star runs, or returns an Error when the pattern is malformed. matches
 * then walks tokens and text together and asks token_matches about each single-character token. A
 * match has to cover the whole text, and no character, "/" included, acts as a separator.
 */
#include <cstddef>
#include <utility>

#include "shell/glob.h"
#include "utf8_decode.h"

namespace shell {

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  const std::vector<char32_t> chars = patterns::decode_utf8(pattern);
  GlobPattern glob;
  glob.source_ = std::string(pattern);
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    Token token;
    if (c == U'*') {
      ++i;
      // Adjacent stars mean the same as one.
      if (!glob.tokens_.empty() && glob.tokens_.back().kind == Token::Kind::AnyRun) {
        continue;
      }
      token.kind = Token::Kind::AnyRun;
    } else if (c == U'?') {
      ++i;
      token.kind = Token::Kind::AnyOne;
    } else if (c == U'\\') {
      if (i + 1 == chars.size()) {
        return Error{"glob pattern \"" + glob.source_ + "\" ends with an unescaped backslash"};
      }
      token.literal = chars[i + 1];
      i += 2;
    } else if (c == U'[') {
      const std::size_t open = i;
      ++i;
      token.kind = Token::Kind::Set;
      if (i < chars.size() && chars[i] == U'!') {
        token.negated = true;
        ++i;
      }
      bool closed = false;
      // A "]" directly after "[" or "[!" is a member and not the end, so "[]a]" holds "]" and "a",
      // while "[]" is reported as unclosed.
      bool first = true;
      while (i < chars.size()) {
        if (chars[i] == U']' && !first) {
          closed = true;
          ++i;
          break;
        }
        first = false;
        char32_t low = chars[i];
        if (low == U'\\') {
          if (i + 1 == chars.size()) {
            break;
          }
          low = chars[++i];
        }
        ++i;
        char32_t high = low;
        // "a-z" is a range unless the "-" is the last character of the set.
        if (i + 1 < chars.size() && chars[i] == U'-' && chars[i + 1] != U']') {
          i += 1;
          high = chars[i];
          if (high == U'\\') {
            if (i + 1 == chars.size()) {
              break;
            }
            high = chars[++i];
          }
          ++i;
          if (high < low) {
            return Error{"glob pattern \"" + glob.source_ + "\" has a reversed range in \"[\""};
          }
        }
        // A single character is stored as a range of one, so token_matches needs one test for
        // both.
        token.ranges.push_back({low, high});
      }
      if (!closed) {
        return Error{"glob pattern \"" + glob.source_ + "\" has an unclosed \"[\" at offset " +
                     std::to_string(open)};
      }
    } else {
      token.literal = c;
      ++i;
    }
    glob.tokens_.push_back(std::move(token));
  }
  return glob;
}

bool GlobPattern::token_matches(const Token& token, char32_t c) {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.literal == c;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Set: {
      bool found = false;
      for (const Range& range : token.ranges) {
        if (c >= range.first && c <= range.last) {
          found = true;
          break;
        }
      }
      return found != token.negated;
    }
    // matches handles stars before it calls here, so a run never counts as one character.
    case Token::Kind::AnyRun:
      break;
  }
  return false;
}

bool GlobPattern::matches(std::string_view text) const {
  const std::vector<char32_t> chars = patterns::decode_utf8(text);
  // Greedy scan that remembers the last star: on a mismatch, the star takes one more
  // character and matching resumes after it. Only the last star needs revisiting, so the work
  // is bounded by pattern length times text length.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = tokens_.size();  // none yet
  std::size_t star_text = 0;
  while (t < chars.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
      star = p++;
      star_text = t;
    } else if (p < tokens_.size() && token_matches(tokens_[p], chars[t])) {
      ++p;
      ++t;
    } else if (star != tokens_.size()) {
      // For "*ab" against "aab", "a" matches at 0 and "b" fails at 1, so the star takes the first
      // "a" and the scan resumes at text index 1 with the "a" token.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  // Leftover stars match nothing, so "a*" accepts "a"; any other leftover token still needs a
  // character and fails the match.
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
    ++p;
  }
  return p == tokens_.size();
}

}  // namespace shell
