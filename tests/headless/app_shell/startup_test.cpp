#include <gtest/gtest.h>

#include <chrono>

#include "lib/startup.h"
#include "lib/windows.h"
#include "support/pellora_app_fixture.h"

namespace pellora::testing {
namespace {

using StartupTest = PelloraAppTest;

TEST_F(StartupTest, SetupCreatesHiddenCentredMainOnTheStartPage) {
  ASSERT_TRUE(app().has_window("main"));
  const auto main = app().window("main");
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(main.title, "Pellora");
  EXPECT_EQ(main.attributes.url.kind, shell::WindowUrl::Kind::AppPage);
  EXPECT_EQ(main.attributes.url.value, "index.html");
  EXPECT_EQ(main.attributes.inner_size, (shell::Size{1280, 820}));
  EXPECT_EQ(main.attributes.min_inner_size, (shell::Size{960, 640}));
  EXPECT_TRUE(main.attributes.centered);
  EXPECT_EQ(main.attributes.user_agent, std::string(kUserAgent));
  EXPECT_TRUE(main.attributes.transparent);
  EXPECT_EQ(main.attributes.window_button_position, (shell::Point{20, 21}));
  EXPECT_TRUE(app().menu_bar().has_value());
  EXPECT_EQ(app().window_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(std::string(kUserAgent).size(), 105u);
}

TEST_F(StartupTest, FallbackBringsMainForwardOnlyWithoutAReport) {
  bring_main_forward_unless_reported(handle());
  app().run_until_idle();
  EXPECT_TRUE(visible("main"));

  report("main", false);
  EXPECT_FALSE(visible("main"));
  bring_main_forward_unless_reported(handle());
  app().run_until_idle();
  EXPECT_FALSE(visible("main")) << "a report came first: the fallback does nothing";
  EXPECT_TRUE(visible("signin"));
}

TEST_F(StartupTest, TheFallbackTimerBringsMainForwardAfterSixSeconds) {
  ASSERT_FALSE(visible("main"));
  ASSERT_TRUE(app().advance_clock(std::chrono::milliseconds(5999)));
  EXPECT_FALSE(visible("main"));
  ASSERT_TRUE(app().advance_clock(std::chrono::milliseconds(1)));
  EXPECT_TRUE(visible("main")) << "no report within 6 seconds: main comes forward";
}

TEST_F(StartupTest, TheFallbackTimerLeavesMainAloneAfterAReport) {
  report("main", true);
  ASSERT_TRUE(app().advance_clock(std::chrono::seconds(6)));
  EXPECT_TRUE(visible("main"));
  app().clear_records("main");
  ASSERT_TRUE(app().advance_clock(std::chrono::seconds(60)));
  EXPECT_TRUE(app().operations("main").empty()) << "a report came first: the timer does nothing";
}

TEST_F(StartupTest, LateSignedOutReportHidesMainAgain) {
  bring_main_forward_unless_reported(handle());
  app().run_until_idle();
  ASSERT_TRUE(visible("main"));
  report("main", false);
  EXPECT_FALSE(visible("main"));
  EXPECT_TRUE(visible("signin"));
}

TEST_F(StartupTest, ReopenFollowsTheLastReport) {
  app().reopen();
  EXPECT_TRUE(visible("main")) << "before any report";

  report("main", false);
  app().request_close("signin");  // hidden, still open
  ASSERT_FALSE(visible("signin"));
  app().reopen();
  EXPECT_TRUE(visible("signin"));
  EXPECT_FALSE(visible("main"));

  report("signin", true);
  app().reopen();
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(app().has_window("signin"));
}

TEST_F(StartupTest, ReopenWhileVisibleActsTheSame) {
  report("main", true);
  ASSERT_TRUE(visible("main"));
  app().clear_records("main");
  app().reopen();
  EXPECT_TRUE(visible("main"));
  EXPECT_TRUE(app().window("main").focused);
}

TEST_F(StartupTest, QuitAlwaysEnds) {
  app().request_quit();
  EXPECT_TRUE(app().exited());
}

}  // namespace
}  // namespace pellora::testing
