/*
 * Checks a glob matcher that is compiled once from a pattern and then asked about whole texts. The
 * cases cover stars, question marks, sets and escapes, then malformed patterns, stray bytes and a
 * pattern built to punish backtracking.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/glob.h"

namespace {

using shell::GlobPattern;

struct MatchCase {
  std::string_view pattern;
  std::string_view text;
  bool matches;
};

TEST(GlobPattern, MatchesWholeTexts) {
  const MatchCase cases[] = {
      // Exact labels match themselves and nothing else.
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "Main", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      // Stars.
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-window", true},
      {"*-window", "main-window", true},
      {"*-window", "main-window2", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "a-b-c", true},
      {"a*b*c", "a-c-b", false},
      {"a*b", "abab", true},
      {"a*ab", "aab", true},
      {"**a", "a", true},
      {"*/*", "x/y/z", true},
      // Question marks count scalar values, not bytes.
      {"?", "", false},
      {"?", "x", true},
      {"?", "xy", false},
      {"?", "é", true},
      {"?", "€", true},
      {"?", "😀", true},
      {"??", "é", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      // Sets and ranges.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "bx", false},
      {"[!a-c]", "", false},
      {"[]a]", "]", true},
      {"[!]a]", "]", false},
      {"[!]a]", "b", true},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[*?]", "*", true},
      {"[*?]", "x", false},
      {"[é-ë]", "ê", true},
      {"[é-ë]", "e", false},
      {"window-[0-9][0-9]", "window-42", true},
      {"window-[0-9][0-9]", "window-4x", false},
      // Escapes.
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"\\?", "?", true},
      {"\\?", "x", false},
      {"a\\[b", "a[b", true},
      {"[\\]]", "]", true},
      {"[a\\-z]", "-", true},
      {"[a\\-z]", "m", false},
      {"\\\\", "\\", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on \"" + std::string(c.text) + "\"");
    auto glob = GlobPattern::compile(c.pattern);
    // Fatal, because a failed compile leaves no pattern to query below.
    ASSERT_TRUE(glob.ok()) << glob.error().text;
    EXPECT_EQ(glob->source(), c.pattern);
    EXPECT_EQ(glob->matches(c.text), c.matches);
  }
}

// Covers unclosed sets, a backslash with nothing after it and a reversed range. "[]" counts as
// unclosed because its bracket is read as a member.
TEST(GlobPattern, RefusesMalformedPatterns) {
  const std::string_view cases[] = {"[", "[abc", "[!", "[]", "[!]", "a\\", "[a\\", "[z-a]", "x[a-"};
  for (const std::string_view pattern : cases) {
    SCOPED_TRACE(std::string(pattern));
    auto glob = GlobPattern::compile(pattern);
    ASSERT_FALSE(glob.ok());
    // The message has to quote the pattern, so that a caller can tell which one was refused.
    EXPECT_NE(glob.error().text.find(std::string(pattern)), std::string::npos) << glob.error().text;
  }
}

TEST(GlobPattern, InvalidUtf8BytesMatchOnlyThemselves) {
  const std::string invalid = "a\xFF";
  auto glob = GlobPattern::compile(invalid);
  ASSERT_TRUE(glob.ok());
  EXPECT_TRUE(glob->matches(invalid));
  EXPECT_FALSE(glob->matches("a\xFE"));
  // These two bytes are the UTF-8 form of U+00FF, so a stray 0xFF byte must not be read as that
  // character.
  EXPECT_FALSE(glob->matches("a\xC3\xBF"));  // U+00FF itself
  auto one = GlobPattern::compile("a?");
  ASSERT_TRUE(one.ok());
  // A question mark takes a stray byte as one unit.
  EXPECT_TRUE(one->matches(invalid));
}

TEST(GlobPattern, ManyStarsStayFast) {
  // A backtracking matcher takes exponential time here; the scan must not.
  std::string pattern;
  for (int i = 0; i < 30; ++i) {
    pattern += "*a";
  }
  pattern += "b";
  const std::string text(200, 'a');
  auto glob = GlobPattern::compile(pattern);
  ASSERT_TRUE(glob.ok());
  // The text has no "b", so every way of sharing out the letters among 30 stars fails; adding one
  // makes the match possible.
  EXPECT_FALSE(glob->matches(text));
  EXPECT_TRUE(glob->matches(text + "b"));
}

}  // namespace
