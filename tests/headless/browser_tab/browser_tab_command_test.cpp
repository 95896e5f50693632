#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser_tab/stand_in_scripts.h"
#include "commands/browser_tab.h"
#include "pellora/build_config.h"
#include "shell/url.h"
#include "support/pellora_app_fixture.h"

namespace pellora::testing {
namespace {

namespace fs = std::filesystem;

// Test builds run the AppleScript runner from the build tree. This one hands every call to the
// stand-in of the test process that started it (its parent), so tests may run side by side.
constexpr std::string_view kDispatchingRunner = R"sh(#!/bin/sh
behaviour="$(dirname "$0")/osascript.d/$PPID/run"
if [ ! -x "$behaviour" ]; then
  echo "no stand-in for process $PPID" >&2
  exit 70
fi
exec "$behaviour" "$@"
)sh";

class BrowserTabCommandTest : public PelloraAppTest {
 protected:
  void SetUp() override {
    PelloraAppTest::SetUp();
    const fs::path runner = std::string(build::kOsascriptPath);
    // Checked before anything is written, so that a build configured with another runner path
    // stops here instead of having that file replaced.
    ASSERT_EQ(runner, fs::path(PELLORA_BINARY_DIR) / "stand-ins" / "osascript");
    fs::create_directories(runner.parent_path());
    write_executable(runner, kDispatchingRunner);
    // The folder is named after this process because the app runs inside it, which makes its id
    // the $PPID that the script sees.
    stand_in_.emplace(runner.parent_path() / "osascript.d" / std::to_string(::getpid()));
    // The main window shows an in-app page of the service.
    app().page_load("main", shell::PageLoadKind::Started, service("/dashboard"));
  }
  void TearDown() override { stand_in_.reset(); }

  shell::headless::Reply ask() { return call("main", "/dashboard", "mac_active_browser_tab_url"); }

  StandInRunner& stand_in() { return *stand_in_; }

 private:
  std::optional<StandInRunner> stand_in_;
};

TEST_F(BrowserTabCommandTest, AnswersFromTheRunningBrowser) {
  const StandInAnswer safari_page{"https://safari.example/page?q=1\n", "", 0};
  const StandInAnswer chrome_page{"https://chrome.example/\n", "", 0};
  const StandInAnswer no_window{"", "", 0};
  const struct {
    const char* name;
    std::string applications;
    // Without a value nothing is written for that browser, and an answer left by an earlier case
    // stays in place. The list of programs asked is what proves that the browser was left alone.
    std::optional<StandInAnswer> safari;
    std::optional<StandInAnswer> chrome;
    // A nullptr becomes JSON null, which is a successful reply that carries no address.
    nlohmann::json reply;
    std::vector<std::string> asked;  // after the list of applications
  } cases[] = {
      {"both browsers: only Safari is asked",
       "Finder, Safari, Google Chrome\n",
       safari_page,
       chrome_page,
       "https://safari.example/page?q=1",
       {kAskSafari}},
      {"Safari without a window, Chrome with one",
       "Safari, Google Chrome",
       no_window,
       chrome_page,
       nullptr,
       {kAskSafari}},
      {"only Chrome",
       "Finder, Google Chrome, Mail",
       std::nullopt,
       chrome_page,
       "https://chrome.example/",
       {kAskChrome}},
      {"a name that only begins with Safari",
       "Safari Technology Preview, Finder",
       safari_page,
       chrome_page,
       nullptr,
       {}},
      {"a longer name, then Chrome",
       "Safari Technology Preview, Google Chrome",
       safari_page,
       chrome_page,
       "https://chrome.example/",
       {kAskChrome}},
      {"names split at comma and space only",
       "Finder,Safari",
       safari_page,
       chrome_page,
       nullptr,
       {}},
      {"no browser", "Finder, Mail", safari_page, chrome_page, nullptr, {}},
      {"nothing runs", "", safari_page, chrome_page, nullptr, {}},
      {"a local file",
       "Safari",
       StandInAnswer{"file:///Users/me/a.html\n", "", 0},
       std::nullopt,
       nullptr,
       {kAskSafari}},
      {"a blank page",
       "Safari",
       StandInAnswer{"about:blank", "", 0},
       std::nullopt,
       nullptr,
       {kAskSafari}},
      {"an upper-case scheme",
       "Google Chrome",
       std::nullopt,
       StandInAnswer{"HTTPS://CHROME.EXAMPLE/", "", 0},
       nullptr,
       {kAskChrome}},
      {"a browser start page",
       "Google Chrome",
       std::nullopt,
       StandInAnswer{"chrome://newtab/", "", 0},
       nullptr,
       {kAskChrome}},
      {"plain http, trimmed",
       "Safari",
       StandInAnswer{" \thttp://plain.example/\r\n", "", 0},
       std::nullopt,
       "http://plain.example/",
       {kAskSafari}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInRunner& runner = stand_in();
    runner.answer(kListApplications, {c.applications, "", 0});
    if (c.safari) {
      runner.answer(kAskSafari, *c.safari);
    }
    if (c.chrome) {
      runner.answer(kAskChrome, *c.chrome);
    }
    const auto before = runner.calls().size();
    const auto reply = ask();
    ASSERT_TRUE(reply.answered);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, c.reply);
    // The application list is expected first in every case, even when no browser is asked after
    // it.
    std::vector<std::string> expected{osascript_call(kListApplications)};
    for (const auto& program : c.asked) {
      expected.push_back(osascript_call(program));
    }
    const auto calls = runner.calls();
    EXPECT_EQ(
        std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
        expected);
  }
}

// A browser program that exits with a non-zero status turns into a failed reply whose text is its
// trimmed standard error, or a fixed message when nothing is left after trimming. The address
// printed in the first case must not be returned.
TEST_F(BrowserTabCommandTest, BrowserProgramFailuresAreTheReply) {
  const struct {
    const char* name;
    StandInAnswer safari;
    std::string error;
  } cases[] = {
      {"a message",
       {"https://ignored.example/", "\n  execution error: Not authorised. (-1743)\n ", 1},
       "execution error: Not authorised. (-1743)"},
      {"no message", {"", "", 1}, "AppleScript failed"},
      {"only white space", {"", " \n\t", 2}, "AppleScript failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in().answer(kListApplications, {"Safari, Google Chrome", "", 0});
    stand_in().answer(kAskSafari, c.safari);
    // Chrome has a good address ready, so a reply that fell back to it after Safari's failure
    // would show up as ok.
    stand_in().answer(kAskChrome, {"https://chrome.example/", "", 0});
    const auto reply = ask();
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.error, c.error);
  }
}

TEST_F(BrowserTabCommandTest, AFailingApplicationListIsNoAddress) {
  // The failed call still prints a browser name. Acting on that output would ask Safari and return
  // its address, which the null reply and the single logged call rule out.
  stand_in().answer(kListApplications, {"Safari", "System Events got an error", 1});
  stand_in().answer(kAskSafari, {"https://safari.example/", "", 0});
  const auto reply = ask();
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(stand_in().calls(), (std::vector<std::string>{osascript_call(kListApplications)}));
}

TEST_F(BrowserTabCommandTest, OnlyInAppPagesMayAsk) {
  stand_in().answer(kListApplications, {"Safari", "", 0});
  stand_in().answer(kAskSafari, {"https://safari.example/", "", 0});
  // The window's current page decides, not the calling document's address.
  for (const std::string& current :
       std::vector<std::string>{"https://elsewhere.example/dashboard", service("/not-an-app-route"),
                                "http://localhost/dashboard"}) {
    // Only the window's page changes between passes; ask sends the same /dashboard document each
    // time.
    app().page_load("main", shell::PageLoadKind::Started, current);
    const auto reply = ask();
    EXPECT_FALSE(reply.ok) << current;
    EXPECT_EQ(reply.error, kBrowserTabNotAvailable) << current;
  }
  EXPECT_TRUE(stand_in().calls().empty()) << "no program runs for such a page";

  app().page_load("main", shell::PageLoadKind::Started, "https://");
  const auto unparsable = ask();
  EXPECT_FALSE(unparsable.ok);
  // An address that does not parse gives the parser's own message rather than the general refusal,
  // so the expected text is taken from the parser.
  EXPECT_EQ(unparsable.error, shell::Url::parse("https://").error().text);

  // The built-in start page belongs inside.
  app().page_load("main", shell::PageLoadKind::Started, "app://localhost/index.html");
  // The same answers now reach the page, which shows that the earlier refusals depended on the
  // current page alone.
  const auto start_page = ask();
  ASSERT_TRUE(start_page.ok) << start_page.error;
  EXPECT_EQ(start_page.value, "https://safari.example/");
}

}  // namespace
}  // namespace pellora::testing
