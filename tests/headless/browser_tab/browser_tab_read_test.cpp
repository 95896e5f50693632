#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser_tab/stand_in_scripts.h"
#include "commands/browser_tab.h"

namespace pellora::testing {
namespace {

TEST(BrowserTabPrograms, TextsAreExact) {
  EXPECT_EQ(kRunningApplicationsScript, kListApplications);
  EXPECT_EQ(kSafariFrontTabScript, kAskSafari);
  EXPECT_EQ(kChromeFrontTabScript, kAskChrome);
  // The lengths are a second check, which still fails if the same edit is made to both copies of a
  // text.
  EXPECT_EQ(kRunningApplicationsScript.size(), 104u);
  EXPECT_EQ(kSafariFrontTabScript.size(), 101u);
  EXPECT_EQ(kChromeFrontTabScript.size(), 107u);
}

TEST(BrowserTabAddress, AcceptsHttpAndHttpsPrefixesOnly) {
  for (const char* accepted : {"http://", "https://", "http://a", "https://a.example/x"}) {
    EXPECT_TRUE(is_accepted_browser_address(accepted)) << accepted;
  }
  for (const char* refused : {"", "http:/", "http:", "https:/a", "Http://a", "HTTPS://a",
                              " https://a", "ftp://a", "file:///a", "about:blank", "httpx://a"}) {
    EXPECT_FALSE(is_accepted_browser_address(refused)) << refused;
  }
}

// Answers from a table and records the programs asked.
struct TableRunner {
  std::map<std::string, shell::Result<std::string>> answers;
  std::vector<std::string> asked;

  // The returned function refers to this table, so the table must outlive it. Each program is
  // recorded before the lookup, so unexpected ones show up in asked too.
  AppleScriptRunner runner() {
    return [this](std::string_view script) -> shell::Result<std::string> {
      asked.emplace_back(script);
      const auto found = answers.find(std::string(script));
      if (found == answers.end()) {
        return shell::Error{"not expected"};
      }
      return found->second;
    };
  }
};

TEST(BrowserTabRead, LaunchFailureOfTheBrowserProgramIsTheError) {
  TableRunner table;
  // A failing list would only mean no address, so the list succeeds here and the error comes from
  // the browser step.
  table.answers.emplace(kListApplications, std::string("Google Chrome"));
  table.answers.emplace(kAskChrome,
                        shell::Error{"could not start /usr/bin/osascript: No such file"});
  const auto result = read_active_browser_tab_url(table.runner());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "could not start /usr/bin/osascript: No such file");
}

TEST(BrowserTabRead, NoRunnerAtAllIsNoAddress) {
  // Where the runner cannot even start, the application list fails and there is no address.
  TableRunner table;
  table.answers.emplace(kListApplications,
                        shell::Error{"could not start /usr/bin/osascript: No such file"});
  const auto result = read_active_browser_tab_url(table.runner());
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_EQ(table.asked, (std::vector<std::string>{kListApplications}));
}

TEST(BrowserTabRead, AnEmptyAnswerIsNoAddressAndNoSecondBrowserIsTried) {
  TableRunner table;
  // Chrome is listed first, yet Safari is asked: the preference is fixed and does not follow the
  // order of the list.
  table.answers.emplace(kListApplications, std::string("Google Chrome, Safari"));
  table.answers.emplace(kAskSafari, std::string(""));
  table.answers.emplace(kAskChrome, std::string("https://chrome.example/"));
  const auto result = read_active_browser_tab_url(table.runner());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_EQ(table.asked, (std::vector<std::string>{kListApplications, kAskSafari}));
}

}  // namespace
}  // namespace pellora::testing
