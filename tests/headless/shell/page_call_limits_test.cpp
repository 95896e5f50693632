/*
 * Checks the limits on what a page may send: how deep its arguments nest, how large they are, how
 * long the command name is and how long the page's own address is. Most tests send raw text, so
 * that malformed or unfinished arguments can be tried, and compare the exact error, often at a
 * limit and one past it. The counter in the fixture shows whether the program was called, because
 * a refusal has to come before that. A grant is judged before the arguments are read, so a refused
 * name gets the same answer whatever it carries.
 */
#include <atomic>
#include <string>

#include "shell_fixture.h"

namespace {

using shell_test::kLocalPage;

// A program that echoes what the "echo" command got and counts what reached it.
class PageCallLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::AppBuilder builder;
    builder.on_invoke([this](shell::Invocation invocation) {
      reached_.fetch_add(1);
      if (invocation.command() != "echo") {
        return false;
      }
      auto value = invocation.read_value("a");
      if (!value.ok()) {
        invocation.reject(value.error().text);
      } else {
        invocation.resolve(std::move(*value));
      }
      return true;
    });
    app_ = shell_test::launch(std::move(builder), {{"echo", {"main"}}});
    ASSERT_TRUE(app_);
    shell_test::open_window(*app_, "main");
  }

  // Declared before app_ and so destroyed after it; the handler raises it through `this`.
  std::atomic<int> reached_{0};
  std::unique_ptr<shell::headless::HeadlessApp> app_;
};

// `levels` arrays inside each other around the number 1.
std::string nested(std::size_t levels) {
  // nested(2) gives "[[1]]".
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// The tail shared by two messages: it follows "the value nests" when a key is known and "the
// arguments nest" when the arguments are not an object.
const std::string kTooDeep =
    "arrays and objects deeper than " + std::to_string(shell::kMaxArgumentDepth) + " levels";
const std::string kTooLarge = "invalid bridge call: the arguments are larger than " +
                              std::to_string(shell::kMaxCallArgumentBytes) + " bytes";

TEST_F(PageCallLimits, ArgumentsBeyondTheLimitsAreRefusedBeforeTheProgramSeesThem) {
  const auto depth = static_cast<std::size_t>(shell::kMaxArgumentDepth);
  // A string value that makes the whole argument text exactly `size` bytes long.
  const auto sized = [](std::size_t size) {
    // The fixed text around the filler takes 8 bytes, 6 before it and 2 after, so sized(10) holds
    // two x's. A size below 8 would wrap the unsigned subtraction.
    return R"({"a":")" + std::string(size - 8, 'x') + R"("})";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: the call goes through
  };
  const Case cases[] = {
      {"deepest allowed", R"({"a":)" + nested(depth - 1) + "}", ""},
      {"one level deeper", R"({"a":)" + nested(depth) + "}",
       "invalid args `a` for command `echo`: the value nests " + kTooDeep},
      {"far deeper, as a page can send it", R"({"a":)" + nested(20000) + "}",
       "invalid args `a` for command `echo`: the value nests " + kTooDeep},
      {"deep under a later key", R"({"b":1,"a":{"c":)" + nested(depth) + "}}",
       "invalid args `a` for command `echo`: the value nests " + kTooDeep},
      {"deep without a key", nested(20000), "invalid bridge call: the arguments nest " + kTooDeep},
      {"deep and unfinished", R"({"a":)" + std::string(100000, '['),
       "invalid args `a` for command `echo`: the value nests " + kTooDeep},
      {"largest allowed", sized(shell::kMaxCallArgumentBytes), ""},
      {"one byte larger", sized(shell::kMaxCallArgumentBytes + 1), kTooLarge},
      {"not JSON", R"({"a":)", "invalid bridge call: the arguments are not JSON"},
      // Brackets inside strings open nothing, and a string ends at its first unescaped quote.
      {"brackets inside a string", R"({"a":")" + std::string(20000, '[') + R"("})", ""},
      {"deep after an escaped quote", R"({"a":"\"[","b":)" + nested(depth) + "}",
       "invalid args `b` for command `echo`: the value nests " + kTooDeep},
      {"deep after an escaped backslash", R"({"a":"\\","b":)" + nested(depth) + "}",
       "invalid args `b` for command `echo`: the value nests " + kTooDeep},
      {"deep after a string of escapes", R"({"a":"\\\"\\","b":)" + nested(depth) + "}",
       "invalid args `b` for command `echo`: the value nests " + kTooDeep},
  };
  int expected_reached = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = app_->call_text("main", kLocalPage, "echo", c.text);
    ASSERT_TRUE(reply.answered);
    if (c.error.empty()) {
      ++expected_reached;
      EXPECT_TRUE(reply.ok) << reply.error;
    } else {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.error, c.error);
    }
    // Compared after each row, so a refused call that still reached the program is blamed on the
    // right one.
    EXPECT_EQ(reached_.load(), expected_reached);
  }
  // Bytes have the same size limit.
  EXPECT_TRUE(app_->call_bytes("main", kLocalPage, "echo",
                               std::vector<std::uint8_t>(shell::kMaxCallArgumentBytes))
                  .answered);
  // One byte more gets the size error. The call above only has to be answered, since the handler
  // reads key `a` and a bytes payload has no keys.
  const auto bytes = app_->call_bytes("main", kLocalPage, "echo",
                                      std::vector<std::uint8_t>(shell::kMaxCallArgumentBytes + 1));
  EXPECT_EQ(bytes.error, kTooLarge);
}

TEST_F(PageCallLimits, ARefusedNameIsRefusedWhateverItsArguments) {
  // The name is judged first: arguments a refused call carries are never read.
  const std::string texts[] = {"not json", nested(20000),
                               std::string(shell::kMaxCallArgumentBytes + 1, ' ')};
  // The three texts would each fail for a different reason, as bad JSON, too deep or too large,
  // yet all get the ACL text.
  for (const auto& text : texts) {
    const auto reply = app_->call_text("main", kLocalPage, "forbidden", text);
    EXPECT_EQ(reply.error, "Command forbidden not allowed by ACL");
  }
  EXPECT_EQ(reached_.load(), 0);
}

TEST_F(PageCallLimits, NamesAreComparedWhole) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a zero; as plain C strings, "echo\0zzz" would shrink to the
  // granted "echo" and prove nothing.
  const std::string names[] = {"echo\0zzz"s, "echo\0"s, "\0echo"s, "ech\0o"s, "echo\xef\xbf\xbd"s};
  for (const auto& name : names) {
    const auto reply = app_->call_text("main", kLocalPage, name, R"({"a":1})");
    EXPECT_EQ(reply.error, "Command " + name + " not allowed by ACL");
  }
  // This name is not granted either, but the length error comes back, so length is checked ahead
  // of the grants.
  const std::string long_name(shell::kMaxCommandNameBytes + 1, 'e');
  EXPECT_EQ(app_->call_text("main", kLocalPage, long_name, "{}").error,
            "invalid bridge call: the command name is longer than " +
                std::to_string(shell::kMaxCommandNameBytes) + " bytes");
  EXPECT_EQ(reached_.load(), 0);
  EXPECT_TRUE(app_->call_text("main", kLocalPage, "echo", R"({"a":1})").ok);
}

TEST_F(PageCallLimits, ADocumentAtAnAddressPastTwoMebibytesCallsNothing) {
  // A fragment makes the page's address as long as it likes; past 2 MiB no call is judged by it.
  const std::string page(kLocalPage);
  // The 1 taken off is for the '#': a 20-byte page at size 30 gets 9 filler bytes. The size must
  // be greater than the page's own length.
  const auto at_length = [&page](std::size_t size) {
    return page + "#" + std::string(size - page.size() - 1, 'f');
  };
  const std::size_t limit = 2U << 20U;
  // At the limit of 2,097,152 bytes the call still passes, and the fragment does not change which
  // grants apply.
  const auto longest = app_->call("main", at_length(limit), "echo", {{"a", 1}});
  EXPECT_TRUE(longest.ok) << longest.error;
  EXPECT_EQ(app_->call("main", at_length(limit + 1), "echo", {{"a", 1}}).error,
            "call refused: not from the window's top-level document");
  // Just the first call reached the program.
  EXPECT_EQ(reached_.load(), 1);
}

}  // namespace
