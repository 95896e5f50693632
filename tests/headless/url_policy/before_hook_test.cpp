// The navigation hook is installed once per process, so the time before it exists is tested
// in a program of its own, which starts with it absent.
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
  ASSERT_FALSE(navigation_hook_installed()) << "this program must start without the hook";
  auto app = launch_policy_app();
  ASSERT_TRUE(app);
  open_service_window(*app, "main", service_origin() + "/dashboard");

  // Unset marker: whatever the shell knows of the frame, the decision is a sub-frame one.
  for (const auto& row : navigation_table()) {
    SCOPED_TRACE(row.address);
    for (const auto frame :
         {shell::FrameKind::MainFrame, shell::FrameKind::SubFrame, shell::FrameKind::Unknown}) {
      expect_navigation(*app, "main", row.address, frame, row.unset);
    }
  }
  EXPECT_FALSE(navigation_hook_installed());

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
  EXPECT_TRUE(navigation_hook_installed());
  open_service_window(*app, "settings", service_origin() + "/settings/profile");
  for (const std::string label : {"main", "settings"}) {
    for (const auto& row : navigation_table()) {
      SCOPED_TRACE(label + ": " + row.address);
      expect_navigation(*app, label, row.address, shell::FrameKind::MainFrame, row.main_frame);
      expect_navigation(*app, label, row.address, shell::FrameKind::SubFrame, row.sub_frame);
    }
  }
  EXPECT_EQ(main_frame_navigation(), MainFrameMarker::unset) << "the marker is restored";
}

}  // namespace
}  // namespace pellora
