#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "support/pellora_app_fixture.h"
#include "windows/page_commands.h"

namespace pellora::testing {
namespace {

using DispatchTest = PelloraAppTest;

TEST_F(DispatchTest, NamesMatchExactly) {
  for (const char* name : {"MAC_AUTH_STATE", "mac_auth_state ", "Mac_auth_state", "mac_auth"}) {
    const auto reply = call("main", "/dashboard", name, {{"signedIn", true}});
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_FALSE(state().auth.get().reported) << name << " reached the body";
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
    const auto reply = call("main", "/dashboard", c.command, c.args);
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.error);
  }
  const auto mistyped = call("main", "/dashboard", "mac_auth_state", {{"signedIn", "yes"}});
  EXPECT_FALSE(mistyped.ok);
  EXPECT_EQ(mistyped.error.rfind("invalid args `signedIn` for command `mac_auth_state`: ", 0), 0u)
      << mistyped.error;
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
  EXPECT_EQ(app().window("settings").url, service("/settings/profile"));
}

TEST(PageCommandScript, IdIsAJsonStringLiteral) {
  EXPECT_EQ(page_command_script("new-link"),
            "window.dispatchEvent(new CustomEvent('pellora:command',{detail:{id:\"new-link\"}}))");
  const std::string tricky = "a\"b\\c'd</script>\n";
  const std::string script = page_command_script(tricky);
  const std::string prefix = "window.dispatchEvent(new CustomEvent('pellora:command',{detail:{id:";
  ASSERT_EQ(script.rfind(prefix, 0), 0u);
  const std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 4);
  EXPECT_EQ(script.substr(script.size() - 4), "}}))");
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), tricky);
}

TEST(PageCommandSlot, OnlyTheThemeAndTheSectionKeepJustTheirNewest) {
  struct Case {
    const char* id;
    std::optional<std::string> slot;
  };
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
  app().clear_records("main");
  for (int i = 0; i < 3; ++i) {
    send_page_command(*handle().window_by_label("main"), "settings-section:team");
  }
  send_page_command(*handle().window_by_label("main"), "new-link");
  send_page_command(*handle().window_by_label("main"), "new-link");
  app().run_until_idle();
  const auto section = page_command_script("settings-section:team");
  const auto link = page_command_script("new-link");
  EXPECT_EQ(app().scripts("main"),
            (std::vector<std::string>{section, section, section, link, link}));
}

TEST_F(DispatchTest, BroadcastLeavesOutOnlyAnExistingLabel) {
  report("main", false);  // main hidden, signin open
  app().clear_records("main");
  app().clear_records("signin");
  broadcast_page_command(handle(), "theme-dark", "nonexistent");
  app().run_until_idle();
  const auto expected = std::vector<std::string>{page_command_script("theme-dark")};
  EXPECT_EQ(app().scripts("main"), expected);
  EXPECT_EQ(app().scripts("signin"), expected);

  broadcast_page_command(handle(), "theme-light", "signin");
  app().run_until_idle();
  EXPECT_EQ(app().scripts("signin"), expected);
  EXPECT_EQ(app().scripts("main").size(), 2u);
}

}  // namespace
}  // namespace pellora::testing
