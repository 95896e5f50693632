/*
 * Checks that a command name starts a task on an exact match and no looser one, that bad arguments
 * come back as the reply, and what scripts the page commands send to windows. Calls take two
 * routes. The fixture's `call` goes in as a page would, through the shell's access check, while
 * direct_call builds an invocation for dispatch_command and leaves its answer in an Answer the
 * test still holds. The lookup tests loop over command_table(), so a new row is covered as soon as
 * it is added. Tests that look at windows or scripts run the main loop first, because that work is
 * queued there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "shell/acl.h"
#include "shell/command_access.h"
#include "support/pellora_app_fixture.h"
#include "windows/page_commands.h"

namespace pellora::testing {
namespace {

using DispatchTest = PelloraAppTest;

TEST_F(DispatchTest, NamesMatchExactly) {
  for (const char* name : {"MAC_AUTH_STATE", "mac_auth_state ", "Mac_auth_state", "mac_auth"}) {
    // The arguments are valid for the real command, so a name matched too loosely would run the
    // body and set `reported`.
    const auto reply = call("main", "/dashboard", name, {{"signedIn", true}});
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_FALSE(state().auth.get().reported) << name << " reached the body";
  }
}

// The one answer an invocation gave, as the shell's end of the bridge receives it.
struct Answer {
  // A task may answer from its worker, so the sink's writes and the test's read both take this
  // lock.
  std::mutex mutex;
  // Both fields stay empty until an answer comes: a refusal fills this one and a result fills
  // `value`. An empty optional equals no text, so comparing it with an expected error also catches
  // a call that was resolved.
  std::optional<std::string> error;
  std::optional<nlohmann::json> value;
};

// The invocation owns its sink, so the sink writes into an Answer it shares with the test, which
// can then read the outcome whatever becomes of the sink.
class RecordingSink final : public shell::ReplySink {
 public:
  explicit RecordingSink(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  void resolve(nlohmann::json value) override {
    const std::lock_guard lock(answer_->mutex);
    answer_->value = std::move(value);
  }
  void reject(std::string text) override {
    const std::lock_guard lock(answer_->mutex);
    answer_->error = std::move(text);
  }

 private:
  std::shared_ptr<Answer> answer_;
};

// A call of `name` straight to the program's dispatcher, past the shell's access check, from a
// window that is already gone: every task that starts answers at once (the caller's error, or
// a missing argument), and none reaches a body.
constexpr const char* kGoneWindow = "gone-window";
shell::Invocation direct_call(std::string name, const std::shared_ptr<Answer>& answer) {
  // The empty arguments object makes a command that does not ask for its caller fail on its first
  // required key instead.
  return shell::Invocation(std::move(name), nlohmann::json::object(), kGoneWindow,
                           service_origin() + "/dashboard", shell::Window{},
                           std::make_unique<RecordingSink>(answer));
}

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Plain char may be signed: the byte 0xD0 would then be negative and its shift would index
    // outside kHex. As unsigned it gives 13 and 0, printed as \xd0.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4U];
      out += kHex[byte & 0xFU];
    }
  }
  // Quotes and backslashes in the text are not escaped, so the result is for failure messages and
  // not for parsing back.
  return "\"" + out + "\"";
}

// Names one edit away from `name` that a careless lookup could take for it.
std::vector<std::string> near_misses(std::string_view name) {
  // Names must hold at least four characters, an "a" and a "_", or the insert and replace calls
  // below throw. The names in the table all begin with "mac_", which meets this.
  const std::string exact(name);
  std::string upper = exact;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  std::string capital = exact;
  capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
  std::string nul_inside = exact;
  // Position 4 is just after "mac_", so mac_print becomes "mac_", a NUL, then "print". A lookup
  // that stopped at the NUL would see just "mac_".
  nul_inside.insert(4, 1, '\0');
  std::string cyrillic_a = exact;  // U+0430 in place of the first Latin "a"
  // One byte gives way to the two bytes of the UTF-8 form, so the name looks the same but is a
  // byte longer.
  cyrillic_a.replace(cyrillic_a.find('a'), 1, "\xD0\xB0");
  std::string fullwidth_low_line = exact;  // U+FF3F in place of the first "_"
  fullwidth_low_line.replace(fullwidth_low_line.find('_'), 1, "\xEF\xBC\xBF");
  // The trailing NUL is added as a one-character string because the literal "\0" would count as
  // empty and add nothing.
  return {
      upper,
      capital,
      exact + " ",
      " " + exact,
      exact + "\n",
      nul_inside,
      exact + std::string(1, '\0'),
      exact.substr(0, exact.size() - 1),
      exact + "s",
      cyrillic_a,
      fullwidth_low_line,
  };
}

TEST(CommandTable, TheTenNamesEachOnce) {
  std::vector<std::string_view> names;
  for (const auto& row : command_table()) {
    names.push_back(row.name);
    EXPECT_NE(row.task, nullptr) << row.name;
    // Compares addresses, not names: two rows sharing a name could not both be what the lookup
    // returns, so a duplicate fails here.
    EXPECT_EQ(find_command(row.name), &row);
  }
  // The order counts too, so adding, removing or moving a row means changing this list with it.
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "mac_auth_state", "mac_open_settings", "mac_open_in_main",
                       "mac_signin_layout", "mac_open_external", "mac_active_browser_tab_url",
                       "mac_set_theme", "mac_print", "mac_print_pdf", "mac_update_window"}));
}

// The permission manifest of the program's own commands (what the access check can admit) and
// the command table (what the dispatcher can run) name the same commands.
TEST_F(DispatchTest, TheTableAndTheOwnPermissionManifestNameTheSameCommands) {
  const auto access = handle().context().access;
  ASSERT_TRUE(access);
  // at() throws when the program has no manifest of its own, so the test fails there instead of
  // going on with an empty set.
  const auto& own = access->manifest_table().at(std::string(shell::kAppManifestKey)).permissions;
  std::set<std::string> granted;
  for (const auto& [id, entry] : own) {
    // Several permissions may allow the same command; the set keeps it once.
    granted.insert(entry.allowed_commands.begin(), entry.allowed_commands.end());
  }
  std::set<std::string> dispatched;
  for (const auto& row : command_table()) {
    dispatched.emplace(row.name);
    // Beyond being granted somewhere, each command needs its own "allow" permission under the id
    // built from its name.
    EXPECT_TRUE(own.count(shell::permission_id("allow", row.name))) << row.name;
  }
  // Equality works both ways: a row the manifest does not grant fails, and so does a granted
  // command with no row to run it.
  EXPECT_EQ(dispatched, granted);
}

// The access check refuses near misses before they reach the program, so this drives the
// program's dispatcher itself: a lookup that folded case, trimmed, stopped at a NUL, matched a
// prefix or normalised look-alike letters would start a task here.
TEST_F(DispatchTest, TheDispatcherRefusesEveryNearMissAsUnknown) {
  std::set<std::string_view> exact;
  for (const auto& row : command_table()) {
    exact.insert(row.name);
  }
  for (const auto& row : command_table()) {
    for (const auto& name : near_misses(row.name)) {
      // Guards the test itself: if a command were added whose name is another's near miss, such as
      // one with an "s" on the end, finding it would be right and the checks below would mislead.
      ASSERT_FALSE(exact.count(name)) << printable(name) << " is a command of its own";
      EXPECT_EQ(find_command(name), nullptr) << printable(name);
      const auto answer = std::make_shared<Answer>();
      const shell::Invocation call = direct_call(name, answer);
      EXPECT_FALSE(dispatch_command(handle(), call)) << printable(name) << " was dispatched";
      app().run_until_idle();
      // A task started from the gone window would have answered with an error, so silence after
      // the loop has run shows that none started.
      EXPECT_FALSE(call.replied()) << "a task ran for " << printable(name);
    }
  }
  EXPECT_FALSE(state().auth.get().reported);
}

// The control: each exact name starts its own task, which takes the caller first where the
// body needs it and otherwise its first argument.
TEST_F(DispatchTest, EveryExactNameStartsItsTask) {
  const std::string gone = std::string("the calling window ") + kGoneWindow + " is gone";
  for (const auto& row : command_table()) {
    const auto answer = std::make_shared<Answer>();
    const shell::Invocation call = direct_call(std::string(row.name), answer);
    EXPECT_TRUE(dispatch_command(handle(), call)) << row.name;
    // The task may answer from a worker, so the loop runs until the reply is there instead of
    // being looked at once.
    ASSERT_TRUE(app().run_until([&] { return call.replied(); })) << row.name;
    const std::lock_guard lock(answer->mutex);
    // mac_open_external is the one row that reads its argument without needing the caller; the
    // other nine stop at the missing window.
    const std::string expected =
        row.name == "mac_open_external"
            ? "invalid args `url` for command `mac_open_external`: command mac_open_external "
              "missing required key url"
            : gone;
    EXPECT_EQ(answer->error, expected) << row.name;
  }
}

TEST_F(DispatchTest, ArgumentErrorsAreTheReplyAndTheBodyDoesNotRun) {
  const struct {
    const char* command;
    nlohmann::json args;
    std::string error;
  } cases[] = {
      {"mac_auth_state", nlohmann::json::object(),
       "invalid args `signedIn` for command `mac_auth_state`: command mac_auth_state missing "
       "required key signedIn"},
      {"mac_open_in_main", nlohmann::json::object(),
       "invalid args `path` for command `mac_open_in_main`: command mac_open_in_main missing "
       "required key path"},
  };
  for (const auto& c : cases) {
    // A complete mac_open_in_main call from main is answered ok although it does nothing, so the
    // error here shows that arguments are read before the body decides about the caller.
    const auto reply = call("main", "/dashboard", c.command, c.args);
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.error);
  }
  const auto mistyped = call("main", "/dashboard", "mac_auth_state", {{"signedIn", "yes"}});
  EXPECT_FALSE(mistyped.ok);
  // rfind from position 0 is a prefix test. What follows the colon describes the type mismatch and
  // is left open.
  EXPECT_EQ(mistyped.error.rfind("invalid args `signedIn` for command `mac_auth_state`: ", 0), 0u)
      << mistyped.error;
  // A bytes payload has no keys to look up, so it gets its own error text and not the one for a
  // missing key.
  const auto bytes = app().call_bytes("main", service("/dashboard"), "mac_auth_state", {1, 2});
  EXPECT_EQ(bytes.error,
            "invalid args `signedIn` for command `mac_auth_state`: command mac_auth_state "
            "expected a value for key signedIn but the IPC call used a bytes payload");
  EXPECT_FALSE(state().auth.get().reported);
}

TEST_F(DispatchTest, NullSectionIsMissing) {
  report("main", true);
  const auto reply = call("main", "/dashboard", "mac_open_settings", {{"section", nullptr}});
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  app().run_until_idle();
  ASSERT_TRUE(app().has_window("settings"));
  // With no section given, settings opens on the profile page.
  EXPECT_EQ(app().window("settings").url, service("/settings/profile"));
}

TEST(PageCommandScript, IdIsAJsonStringLiteral) {
  EXPECT_EQ(page_command_script("new-link"),
            "window.dispatchEvent(new CustomEvent('pellora:command',{detail:{id:\"new-link\"}}))");
  // Holds the characters that could end or break the literal: a double quote, a backslash, an
  // apostrophe, a closing script tag and a newline.
  const std::string tricky = "a\"b\\c'd</script>\n";
  const std::string script = page_command_script(tricky);
  const std::string prefix = "window.dispatchEvent(new CustomEvent('pellora:command',{detail:{id:";
  ASSERT_EQ(script.rfind(prefix, 0), 0u);
  // The literal lies between the prefix and the last four characters, "}}))", which the next check
  // confirms were the ones cut off.
  const std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 4);
  EXPECT_EQ(script.substr(script.size() - 4), "}}))");
  // Parsing the literal back tests its meaning and leaves the style of escaping free.
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), tricky);
}

TEST(PageCommandSlot, OnlyTheThemeAndTheSectionKeepJustTheirNewest) {
  struct Case {
    const char* id;
    // Commands that share a slot replace one another while they wait; nullopt means the command is
    // never replaced.
    std::optional<std::string> slot;
  };
  // The theme ids must match whole and in case. A section needs the prefix with its colon at the
  // very start, though what follows the colon may be empty.
  const Case cases[] = {
      {"theme-light", "theme"},
      {"theme-dark", "theme"},
      {"settings-section:team", "settings-section"},
      {"settings-section:", "settings-section"},
      // Each of these is one action of the user's and must arrive every time.
      {"new-link", std::nullopt},
      {"toggle-theme", std::nullopt},
      {"theme-Dark", std::nullopt},
      {"theme-light ", std::nullopt},
      {"settings-section", std::nullopt},
      {"go-settings-section:team", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_command_slot(c.id), c.slot) << c.id;
  }
}

TEST_F(DispatchTest, RepeatedSlotCommandsStillReachAPageThatRunsScriptsAtOnce) {
  // Drops what start-up recorded, so the list compared below holds just this test's scripts.
  app().clear_records("main");
  for (int i = 0; i < 3; ++i) {
    send_page_command(*handle().window_by_label("main"), "settings-section:team");
  }
  send_page_command(*handle().window_by_label("main"), "new-link");
  send_page_command(*handle().window_by_label("main"), "new-link");
  app().run_until_idle();
  const auto section = page_command_script("settings-section:team");
  const auto link = page_command_script("new-link");
  // Here no script is left waiting, so there is nothing for a newer one to replace: all five
  // arrive, in the order sent.
  EXPECT_EQ(app().scripts("main"),
            (std::vector<std::string>{section, section, section, link, link}));
}

TEST_F(DispatchTest, BroadcastLeavesOutOnlyAnExistingLabel) {
  report("main", false);  // main hidden, signin open
  app().clear_records("main");
  app().clear_records("signin");
  // No window has this label, so nothing is left out and both windows get the script.
  broadcast_page_command(handle(), "theme-dark", "nonexistent");
  app().run_until_idle();
  const auto expected = std::vector<std::string>{page_command_script("theme-dark")};
  EXPECT_EQ(app().scripts("main"), expected);
  EXPECT_EQ(app().scripts("signin"), expected);

  broadcast_page_command(handle(), "theme-light", "signin");
  app().run_until_idle();
  // signin still has its one script from the first broadcast, while main now has two.
  EXPECT_EQ(app().scripts("signin"), expected);
  EXPECT_EQ(app().scripts("main").size(), 2u);
}

}  // namespace
}  // namespace pellora::testing
