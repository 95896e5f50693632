/*
 * Checks a regular expression engine that follows JavaScript's rules for the unicode sets mode.
 * Compiling gives either a regex or an error, and running it gives the matched text and its
 * groups, or nothing. The tests pin which match is chosen, which patterns are refused, that nested
 * repetition stays cheap, and how groups are counted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/patterns/regex.h"

namespace {

using shell::patterns::Regex;
using Groups = std::vector<std::optional<std::string>>;

// Two levels of absence are kept apart: an empty outer optional means no match, while an empty
// inner one means a group that took no part. Element 0 is the whole match and the groups follow by
// number.
struct ExecCase {
  std::string_view pattern;
  bool ignore_case;
  std::string_view input;
  std::optional<Groups> expected;  // nothing: no match
};

// Earlier alternatives win over longer ones: (a|ab)(c|bcd)(d*) on "abcd" gives "a", "bcd" and an
// empty third group. A new round of a repetition clears the groups inside it, so (?:(a)|(b))+ on
// "ab" ends with the first unset and the second "b". With case ignored, \w also accepts U+212A,
// the Kelvin sign, because it folds to "k".
TEST(Regex, FindsTheMatchABacktrackingSearchWouldFind) {
  const std::optional<std::string> unset;
  const ExecCase cases[] = {
      {"^abc$", false, "abc", Groups{"abc"}},
      {"^abc$", false, "abcd", std::nullopt},
      {"b", false, "abc", Groups{"b"}},
      {"^(a+)(a*)$", false, "aaa", Groups{"aaa", "aaa", ""}},
      {"^(a+?)(a*)$", false, "aaa", Groups{"aaa", "a", "aa"}},
      {"^(a|ab)(c|bcd)(d*)$", false, "abcd", Groups{"abcd", "a", "bcd", ""}},
      {"(ab|a)(c|bcd)", false, "abcd", Groups{"abc", "ab", "c"}},
      {"^(?:(a)|b)+$", false, "ab", Groups{"ab", unset}},
      {"^(?:(a)|(b))+$", false, "ab", Groups{"ab", unset, "b"}},
      {"^(z)((a+)?(b+)?(c))*$", false, "zaacbbbcac",
       Groups{"zaacbbbcac", "z", "ac", "a", unset, "c"}},
      {"^a{2,3}$", false, "aaaa", std::nullopt},
      {"^a{2,3}$", false, "aaa", Groups{"aaa"}},
      {"^(a{2,}?)(a*)$", false, "aaaa", Groups{"aaaa", "aa", "aa"}},
      {"^x{0}$", false, "", Groups{""}},
      {"^\\/foo\\/([^\\/]+?)$", false, "/foo/bar", Groups{"/foo/bar", "bar"}},
      {"^\\/foo\\/([^\\/]+?)$", false, "/foo/bar/baz", std::nullopt},
      {"^(.*)$", false, "/é/😀", Groups{"/é/😀", "/é/😀"}},
      {"^.$", false, "😀", Groups{"😀"}},
      {"^.$", false, "\n", std::nullopt},
      {"^[^a]$", false, "é", Groups{"é"}},
      {"^([[a-z]--a])$", false, "z", Groups{"z", "z"}},
      {"^([[a-z]--a])$", false, "a", std::nullopt},
      {"^([\\d&&[0-1]])$", false, "0", Groups{"0", "0"}},
      {"^([\\d&&[0-1]])$", false, "3", std::nullopt},
      {"^[\\q{x|y}z]+$", false, "xyz", Groups{"xyz"}},
      {"^\\p{L}+$", false, "héllo", Groups{"héllo"}},
      {"^\\P{L}+$", false, "héllo", std::nullopt},
      {"^\\p{Script=Greek}$", false, "λ", Groups{"λ"}},
      {"^\\w+\\s\\d+$", false, "abc_1 42", Groups{"abc_1 42"}},
      {"^\\u{1F600}\\u0041\\x42\\uD83D\\uDE00$", false, "😀AB😀", Groups{"😀AB😀"}},
      {"\\bfoo\\b", false, "a foo b", Groups{"foo"}},
      {"\\Bfoo", false, "a foo b", std::nullopt},
      {"^foo(?=bar)", false, "foobar", Groups{"foo"}},
      {"^foo(?!bar)", false, "foobar", std::nullopt},
      {"^(?=(a+))a", false, "aaa", Groups{"a", "aaa"}},
      {"(?<=\\$)\\d+", false, "cost: $42", Groups{"42"}},
      {"(?<!\\$)\\b\\d+", false, "$4 and 5", Groups{"5"}},
      {"^(?<word>[a-z]+)-(?<num>\\d+)$", false, "ab-12", Groups{"ab-12", "ab", "12"}},
      {"^FOO$", true, "foo", Groups{"foo"}},
      {"^[a-c]+$", true, "AbC", Groups{"AbC"}},
      {"^[^a]$", true, "A", std::nullopt},
      {"^[[a-z]--a]$", true, "A", std::nullopt},
      {"^\\w$", true, "\u212A", Groups{"\u212A"}},
      {"^Σ$", true, "σ", Groups{"σ"}},
      {"^(a*)*$", false, "b", std::nullopt},
      {"^(a*)*$", false, "aa", Groups{"aa", "aa"}},
      {"^(a?)*$", false, "", Groups{"", unset}},
      // An optional iteration that consumes nothing fails, so the group stays unset.
      {"^(a*)?$", false, "", Groups{"", unset}},
      {"^(.*)(.*)?$", false, "foobar", Groups{"foobar", "foobar", unset}},
      {"^(?:(a)|b?)+$", false, "a", Groups{"a", "a"}},
      {"", false, "abc", Groups{""}},
      {"^(?:)$", false, "", Groups{""}},
  };
  for (const ExecCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on \"" + std::string(c.input) + "\"");
    auto regex = Regex::compile(c.pattern, c.ignore_case);
    ASSERT_TRUE(regex.ok()) << regex.error().text;
    // Compares the whole list, so groups that took no part must still be present as unset entries.
    EXPECT_EQ(regex->exec(c.input), c.expected);
  }
}

// Several of these are legal in JavaScript's older, looser mode, such as a lone "}" or a
// quantified lookahead. A set may not mix a range with an operator, as in [a-z&&b], nor chain
// different operators. Backreferences are refused even when their group exists, as in (a)\1.
TEST(Regex, RefusesWhatTheUnicodeSetsModeRefuses) {
  const std::string_view cases[] = {
      "(",         ")",         "a)",          "[a",         "(?<n>a)(?<n>b)",
      "\\m",       "\\H",       "a**",         "*",          "+a",
      "?",         "a{",        "a{1",         "a{2,1}",     "{1}",
      "}",         "]",         "(?R)",        "(?i:a)",     "\\1",
      "(a)\\1",    "\\k<n>",    "[z-a]",       "[a-z&&b]",   "[a&&&b]",
      "[a|b]",     "[(]",       "[/]",         "[a-]",       "[&&a]",
      "[a--b&&c]", "[a!!b]",    "\\p{Nope}",   "\\p{Greek}", "\\p{L",
      "\\x4",      "\\u12",     "\\u{110000}", "\\c1",       "\\01",
      "(?=a)*",    "^*",        "\\b+",        "(?<1a>x)",   "(?<>x)",
      "\\q{a}",    "[\\q{ab}]", "\\",
  };
  for (const std::string_view pattern : cases) {
    SCOPED_TRACE(std::string(pattern));
    auto regex = Regex::compile(pattern, false);
    ASSERT_FALSE(regex.ok());
    // The wording follows the message JavaScript engines give, so only this common part is
    // checked.
    EXPECT_NE(regex.error().text.find("Invalid regular expression"), std::string::npos);
  }
}

TEST(Regex, NestedQuantifiersStayLinear) {
  // Exponential for a backtracking matcher; a single pass here.
  auto regex = Regex::compile("^(a+)+b$", false);
  ASSERT_TRUE(regex.ok());
  // With no "b" at the end, a backtracking matcher would try every way of splitting 5000 letters
  // between the inner and outer repetition before giving up.
  const std::string text(5000, 'a');
  EXPECT_EQ(regex->exec(text), std::nullopt);
  EXPECT_EQ(regex->exec(text + "b")->at(0), text + "b");
}

TEST(Regex, CountsCapturingGroups) {
  auto regex = Regex::compile("(a)(?:b)(?<c>c)((?=(d)))", false);
  ASSERT_TRUE(regex.ok());
  // Counts (a), the named group, the group around the lookahead and (d) inside it; (?:b) and the
  // lookahead itself capture nothing.
  EXPECT_EQ(regex->capture_count(), 4u);
}

}  // namespace
