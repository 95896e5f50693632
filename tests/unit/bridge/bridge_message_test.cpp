/*
 * Checks how the head of a bridge call is read and how a string literal is decoded. A call is one
 * kind character, then the command name as a quoted literal, then the payload. read_call_head
 * splits off the first two and leaves the name's quotes and escapes in place; literal_text turns a
 * literal into its characters or refuses it.
 */
#include "gtk/bridge_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace shell::gtk {
namespace {

TEST(BridgeMessage, ACallStartsWithItsKindAndItsNamesLiteral) {
  constexpr std::string_view kNoName = "invalid bridge call: no command name";
  // The limit counts both quotes, so this literal has exactly kMaxNameLiteralSize characters and
  // the next one is a single character over. The table only views this string, which has to
  // outlive it.
  const std::string long_name = "\"" + std::string(kMaxNameLiteralSize - 2, 'x') + "\"";
  const std::string longer_name = "\"" + std::string(kMaxNameLiteralSize - 1, 'x') + "\"";
  struct Case {
    std::string text;
    std::optional<std::string_view> command;  // nothing: refused with `refusal`
    std::string refusal;
  };
  const Case cases[] = {
      {R"(a"mac_open_settings"{"section":"team"})", R"("mac_open_settings")", {}},
      {R"(b"x\"y\\"QUJD)", R"("x\"y\\")", {}},  // escaped quotes and backslashes
      {R"(a""{})", R"("")", {}},
      {"a" + long_name + "{}", long_name, {}},  // the longest literal read
      {"a" + longer_name + "{}", std::nullopt, command_name_too_long_text()},
      {"a" + longer_name, std::nullopt, command_name_too_long_text()},
      {"a\"" + std::string(kMaxNameLiteralSize * 2, 'x'), std::nullopt,
       command_name_too_long_text()},  // never closed
      {R"(a"open)", std::nullopt, std::string(kNoName)},
      {R"(a"x\")", std::nullopt, std::string(kNoName)},
      {R"(amac_open_settings{})", std::nullopt, std::string(kNoName)},
      {"a", std::nullopt, std::string(kNoName)},
      {"", std::nullopt, std::string(kNoName)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const auto head = read_call_head(c.text);
    ASSERT_EQ(head.ok(), c.command.has_value());
    if (head) {
      EXPECT_EQ(head->kind, c.text.front());
      EXPECT_EQ(head->command, *c.command);
      // The kind character plus the literal with its quotes, so the payload starts at this offset.
      EXPECT_EQ(head->size(), 1 + c.command->size());
    } else {
      EXPECT_EQ(head.error().text, c.refusal);
    }
  }
  // The two backslashes form one escape, so the quote after them closes the literal at 5
  // characters. In the next text a third backslash escapes that quote, and the literal runs on to
  // 8.
  EXPECT_EQ(leading_literal_size(R"("a\\"rest)"), 5U);
  EXPECT_EQ(leading_literal_size(R"("a\\\"b"rest)"), 8U);
}

TEST(BridgeMessage, LiteralsKeepEveryCharacter) {
  struct Case {
    std::string_view literal;
    // Nothing means refused, as for an unknown escape or a missing quote. A lone surrogate is not
    // refused but becomes U+FFFD.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"("echo")", "echo"},
      {R"("echo\u0000zzz")", std::string("echo\0zzz", 8)},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("lone \ud800")", "lone \xef\xbf\xbd"},
      {R"("\udc00zzz")", "\xef\xbf\xbdzzz"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"\xd0\xb5"
       "cho\"",
       "\xd0\xb5"
       "cho"},  // raw characters stay as they are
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
