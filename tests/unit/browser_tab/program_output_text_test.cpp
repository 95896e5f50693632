#include <gtest/gtest.h>

#include <string>

#include "commands/program_output_text.h"

namespace pellora {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ProgramOutputText, IllFormedSequencesBecomeReplacementCharacters) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"https://example.com/", "https://example.com/"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + kReplacement + "b"},
      // A truncated three-byte sequence is one maximal subpart: one replacement.
      {"a\xE2\x82"
       "b",
       "a" + kReplacement + "b"},
      {"a\xE2\x82", "a" + kReplacement},
      // Overlong forms and surrogates: every byte that cannot start a subpart is replaced.
      {"\xC0\xAF", kReplacement + kReplacement},
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      // A lone continuation byte, then a valid character.
      {"\x80\xC3\xA9", kReplacement + "\xC3\xA9"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(ProgramOutputText, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"https://a.example/\n", "https://a.example/"},
      {" \t\r\n\v\f https://a.example/ x \n", "https://a.example/ x"},
      // NO-BREAK SPACE, IDEOGRAPHIC SPACE, LINE SEPARATOR, NEXT LINE and EN QUAD count.
      {"\xC2\xA0\xE3\x80\x80Safari\xE2\x80\xA8\xC2\x85\xE2\x80\x80", "Safari"},
      // ZERO WIDTH SPACE and BYTE ORDER MARK are not white space.
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
      {"   ", ""},
      {"", ""},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << ::testing::PrintToString(c.text);
  }
}

TEST(ProgramOutputText, DecodesBeforeTrimming) {
  // The replacement character is not white space, so it stays.
  EXPECT_EQ(program_output_text("\n\xFFhttps://a.example/\xFF \n"),
            kReplacement + "https://a.example/" + kReplacement);
  EXPECT_EQ(program_output_text(" \n"), "");
}

}  // namespace
}  // namespace pellora
