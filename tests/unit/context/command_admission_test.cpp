#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "built_context.h"
#include "expected_keys.h"
#include "pellora/build_config.h"
#include "shell/acl.h"
#include "shell/command_access.h"
#include "shell/url.h"

namespace {

using pellora::testing::built_context;

// The kind depends on window and page together: the built-in page counts as StartPage in "main",
// as UpdatePage in "update" and as ServicePage in "settings" and "signin".
enum class Admits { StartPage, ServicePage, UpdatePage, Nothing };

// What each kind of caller may call, by the program's permission configuration.
std::set<std::string> admitted_by(Admits kind) {
  std::set<std::string> own(pellora::testing::kOwnCommands.begin(),
                            pellora::testing::kOwnCommands.end());
  // This one command belongs to the update window alone, so it must leave the set before the start
  // and service pages share it.
  own.erase("mac_update_window");
  switch (kind) {
    case Admits::StartPage: {
      const auto modules = pellora::testing::module_command_keys();
      own.insert(modules.begin(), modules.end());
      return own;
    }
    case Admits::ServicePage:
      own.insert({"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"});
      return own;
    case Admits::UpdatePage:
      return {"mac_update_window", "plugin:event|listen", "plugin:event|unlisten"};
    case Admits::Nothing:
      return {};
  }
  return {};
}

// Keys that no manifest describes.
const std::set<std::string> kUndescribedKeys = {"mac_unknown", "plugin:window|no_such_command",
                                                "plugin:x|y", "MAC_PRINT",
                                                "plugin:core:window|title"};

// Every command that any manifest describes, by key, and the undescribed ones.
std::set<std::string> every_command_key() {
  std::set<std::string> keys = kUndescribedKeys;
  for (const auto& [manifest_key, manifest] : built_context().access->manifest_table()) {
    for (const auto& [id, permission] : manifest.permissions) {
      // Both lists are read, so a command that a manifest only ever denies is still tried. The set
      // merges the duplicates that allow and deny pairs produce.
      for (const auto* commands : {&permission.allowed_commands, &permission.denied_commands}) {
        for (const std::string& command : *commands) {
          keys.insert(shell::command_key(manifest_key, command));
        }
      }
    }
  }
  return keys;
}

TEST(CommandAdmission, EveryCommandKeyForEveryKindOfCaller) {
  const std::string host(pellora::build::kServiceHost);
  const std::string origin = "https://" + host;
  struct Caller {
    std::string window;
    std::string url;  // empty: the built-in page of the app page scheme
    Admits admits;
  };
  const std::vector<Caller> callers = {
      {"main", "", Admits::StartPage},
      {"main", origin, Admits::ServicePage},
      {"main", origin + "/", Admits::ServicePage},
      {"main", origin + "/links/42/stats?range=30d&sort=desc", Admits::ServicePage},
      {"main", origin + "/dashboard#recent", Admits::ServicePage},
      {"settings", "", Admits::ServicePage},
      {"settings", origin + "/settings/profile", Admits::ServicePage},
      {"signin", "", Admits::ServicePage},
      {"signin", origin + "/login?next=%2Fdashboard", Admits::ServicePage},
      {"update", "", Admits::UpdatePage},
      {"update", origin + "/", Admits::Nothing},
      {"main", "https://example.com/", Admits::Nothing},
      {"main", "http://" + host + "/", Admits::Nothing},
      {"main", origin + ":8443/", Admits::Nothing},
      {"settings", "https://" + host + ".example.com/", Admits::Nothing},
      {"signin", "https://www." + host + "/login", Admits::Nothing},
      {"other", "", Admits::Nothing},
      {"other", origin + "/", Admits::Nothing},
      {"Main", "", Admits::Nothing},
      {"", "", Admits::Nothing},
  };
  const std::set<std::string> keys = every_command_key();
  // The program's 10 commands, the core modules' 165 and the four plugins' 13.
  ASSERT_EQ(keys.size(), 188 + kUndescribedKeys.size());
  for (const std::string& key : pellora::testing::module_command_keys()) {
    ASSERT_TRUE(keys.contains(key)) << key;
  }
  for (const Caller& caller : callers) {
    std::optional<shell::Url> page;
    if (!caller.url.empty()) {
      auto parsed = shell::Url::parse(caller.url);
      ASSERT_TRUE(parsed.ok()) << caller.url;
      page = std::move(*parsed);
    }
    const shell::CommandCaller who{caller.window, page ? &*page : nullptr, caller.url.empty()};
    const std::set<std::string> admitted = admitted_by(caller.admits);
    // The set the shell resolves once per window and origin answers every key alike.
    const auto resolved = shell::AdmittedCommands::resolve(*built_context().access, who);
    for (const std::string& key : keys) {
      const bool expected = admitted.contains(key);
      for (const auto& result :
           {shell::check_command_access(*built_context().access, key, who), resolved.check(key)}) {
        EXPECT_EQ(result.ok(), expected) << key << " from \"" << caller.window << "\" at "
                                         << (caller.url.empty() ? "the built-in page" : caller.url);
        if (!result.ok()) {
          EXPECT_EQ(result.error().text, "Command " + key + " not allowed by ACL");
        }
      }
    }
  }
}

// The program's patterns look at nothing but a page's origin, so the shell may keep one set
// for every page of an origin; pages of other origins, schemes or ports have scopes of their own.
TEST(CommandAdmission, ThePermissionTablesAnswerPerOrigin) {
  const auto& tables = *built_context().access;
  ASSERT_TRUE(tables.origin_only());
  const std::string origin = "https://" + std::string(pellora::build::kServiceHost);
  const auto scope = [&](const std::string& text) {
    auto url = shell::Url::parse(text);
    EXPECT_TRUE(url.ok()) << text;
    return shell::admission_scope(tables, &*url, false);
  };
  EXPECT_EQ(scope(origin + "/"), scope(origin + "/links/42?sort=new#top"));
  EXPECT_EQ(scope(origin), scope(origin + ":443/x"));
  const std::vector<std::string> others = {
      "http://" + std::string(pellora::build::kServiceHost) + "/", origin + ":8443/",
      "https://elsewhere.example/"};
  for (const std::string& other : others) {
    EXPECT_NE(scope(origin + "/"), scope(other)) << other;
  }
  EXPECT_NE(scope(origin + "/"), shell::admission_scope(tables, nullptr, true));
  EXPECT_NE(shell::admission_scope(tables, nullptr, false),
            shell::admission_scope(tables, nullptr, true));
}

}  // namespace
