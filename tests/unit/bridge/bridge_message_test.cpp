#include "gtk/bridge_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace shell::gtk {
namespace {

TEST(BridgeMessage, TheHeadLengthIsDigitsAndAColon) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> units;
    std::size_t field = 0;
  };
  const Case cases[] = {
      {"12:a\"x\"", 12, 3},
      {"0:", 0, 2},
      {"1234567890:", 1234567890, 11},
      {"12345678901:", std::nullopt},  // more digits than any message needs
      {":", std::nullopt},
      {"12", std::nullopt},
      {"12;", std::nullopt},
      {"-1:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto span = head_span(c.text);
    ASSERT_EQ(span.has_value(), c.units.has_value());
    if (span) {
      EXPECT_EQ(span->units, *c.units);
      EXPECT_EQ(span->field, c.field);
    }
  }
}

TEST(BridgeMessage, UnitsAreCountedAsThePageCountsThem) {
  struct Case {
    std::string_view text;
    std::size_t units;
    std::optional<std::size_t> bytes;
  };
  const Case cases[] = {
      {"abc", 2, 2},
      {"\xc3\xa9x", 1, 2},                     // U+00E9, one unit of two bytes
      {"\xe2\x80\xa8x", 1, 3},                 // U+2028
      {"\xf0\x9f\x98\x80x", 2, 4},             // U+1F600, a surrogate pair
      {"\xf0\x9f\x98\x80x", 1, std::nullopt},  // half a pair
      {"ab", 3, std::nullopt},                 // the text ends first
      {"\xc3", 1, std::nullopt},               // a character cut short
      {"\x80x", 1, std::nullopt},              // no character starts here
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " " + std::to_string(c.units));
    EXPECT_EQ(utf8_bytes_of_units(c.text, c.units), c.bytes);
  }
}

TEST(BridgeMessage, TheHeadSplitsIntoKindDocumentAndName) {
  const auto head = split_head(R"(a"https://localhost/a\"b""mac_open_settings")");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->kind, 'a');
  EXPECT_EQ(head->document, R"("https://localhost/a\"b")");
  EXPECT_EQ(head->command, R"("mac_open_settings")");
  EXPECT_EQ(literal_text(head->document), "https://localhost/a\"b");

  for (const std::string_view broken : {"", "a", "a\"https://x/", "ab\"x\"\"y\"", "a\"x\\\""}) {
    SCOPED_TRACE(std::string(broken));
    EXPECT_FALSE(split_head(broken));
  }
  EXPECT_EQ(leading_literal_size(R"("a\\"rest)"), 5U);
  EXPECT_EQ(leading_literal_size(R"("a\\\"b"rest)"), 8U);
}

TEST(BridgeMessage, LiteralsKeepEveryCharacter) {
  struct Case {
    std::string_view literal;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"("echo")", "echo"},
      {R"("echo\u0000zzz")", std::string("echo\0zzz", 8)},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("lone \ud800")", "lone \xef\xbf\xbd"},
      {R"("\udc00zzz")", "\xef\xbf\xbdzzz"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"\xd0\xb5" "cho\"", "\xd0\xb5" "cho"},  // raw characters stay as they are
      {R"("\q")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("open)", std::nullopt},
      {R"(echo)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.literal));
    EXPECT_EQ(literal_text(c.literal), c.text);
  }
}

}  // namespace
}  // namespace shell::gtk
