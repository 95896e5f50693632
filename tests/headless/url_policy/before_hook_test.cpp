// The time before the navigation hook is installed, from the start of an application.
#include <gtest/gtest.h>

#include <algorithm>

#include "headless/url_policy/policy_app.h"
#include "policy/navigation_decisions.h"
#include "windows/navigation_handlers.h"

namespace pellora {
namespace {

using namespace test_support;

bool ran_script(const shell::headless::HeadlessApp& app, const std::string& label,
                const std::string& script) {
  const auto scripts = app.scripts(label);
  return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
}

TEST(NavigationBeforeTheHook, DecidesAsSubFrameUntilTheFirstPageLoadThenByFrame) {
  auto app = launch_policy_app();
  ASSERT_TRUE(app);
  ASSERT_FALSE(navigation_hook_installed(app->handle())) << "an application starts without it";
  open_service_window(*app, "main", service_origin() + "/dashboard");

  // Whatever the shell knows of the frame, the decision is a sub-frame one.
  for (const auto& row : navigation_table()) {
    SCOPED_TRACE(row.address);
    for (const auto frame :
         {shell::FrameKind::MainFrame, shell::FrameKind::SubFrame, shell::FrameKind::Unknown}) {
      expect_navigation(*app, "main", row.address, frame, row.before_hook);
    }
  }
  EXPECT_FALSE(navigation_hook_installed(app->handle()));

  // A top-level jump to a foreign https page therefore starts loading; the page-load guard
  // sends it to the browser and takes the window back.
  const std::string foreign = "https://elsewhere.example/landing";
  EXPECT_TRUE(app->navigate("main", foreign, shell::FrameKind::MainFrame));
  const std::size_t before = app->opened_urls().size();
  app->page_load("main", shell::PageLoadKind::Started, foreign);
  EXPECT_EQ(opened_since(*app, before), std::vector<std::string>{foreign});
  EXPECT_TRUE(ran_script(*app, "main", page_load_guard_script()));

  // That page-load event installed the hook: decisions now follow the frame, in this window
  // and in windows opened later.
  EXPECT_TRUE(navigation_hook_installed(app->handle()));
  open_service_window(*app, "settings", service_origin() + "/settings/profile");
  for (const std::string label : {"main", "settings"}) {
    for (const auto& row : navigation_table()) {
      SCOPED_TRACE(label + ": " + row.address);
      expect_navigation(*app, label, row.address, shell::FrameKind::MainFrame, row.main_frame);
      expect_navigation(*app, label, row.address, shell::FrameKind::SubFrame, row.sub_frame);
    }
  }
}

TEST(NavigationBeforeTheHook, IsPerApplication) {
  auto first = launch_policy_app();
  ASSERT_TRUE(first);
  open_service_window(*first, "main", service_origin() + "/dashboard");
  first->page_load("main", shell::PageLoadKind::Started, service_origin() + "/dashboard");
  ASSERT_TRUE(navigation_hook_installed(first->handle()));

  // Another application in the same process keeps its own state: it starts without the hook,
  // so a top-level jump to a foreign page starts loading there and is refused in the first.
  auto second = launch_policy_app();
  ASSERT_TRUE(second);
  EXPECT_FALSE(navigation_hook_installed(second->handle()));
  open_service_window(*second, "main", service_origin() + "/dashboard");
  const std::string foreign = "https://elsewhere.example/landing";
  EXPECT_TRUE(second->navigate("main", foreign, shell::FrameKind::MainFrame));
  EXPECT_FALSE(first->navigate("main", foreign, shell::FrameKind::MainFrame));
}

}  // namespace
}  // namespace pellora
