// No command holds a worker while it waits for the main thread: with a runtime of one worker
// and the main loop not running, the worker still answers the call that comes next.

#include <gtest/gtest.h>

#include <string>

#include "support/one_worker_app.h"

namespace pellora::testing {
namespace {

struct Call {
  const char* command;
  nlohmann::json args;
  const char* path;
};

class OneWorker : public ::testing::TestWithParam<Call> {};

TEST_P(OneWorker, TheWorkerAnswersTheNextCallWhileTheMainThreadIsBusy) {
  const Call& first_call = GetParam();
  auto launched = launch_with_one_worker();
  ASSERT_TRUE(launched);
  shell::headless::HeadlessApp& app = *launched;
  const std::string page = service_origin() + first_call.path;

  const auto first = app.post_call("main", page, first_call.command, first_call.args);
  const auto next =
      app.post_call("main", page, "mac_open_external", {{"url", "ftp://example.invalid/"}});
  const bool settled = settled_without_the_loop(next);
  // Runs the answers given on the main loop, and frees a worker that waited, before the
  // application goes.
  app.run_until_idle();
  ASSERT_TRUE(settled) << first_call.command << " held the only worker for the main thread";
  ASSERT_TRUE(next.reply().has_value()) << "settled, but the main loop never gave the answer";
  EXPECT_EQ(next.reply()->error.find("not allowed by ACL"), std::string::npos)
      << "refused by the command on the worker: " << next.reply()->error;
  EXPECT_TRUE(first.reply().has_value()) << first_call.command << " was never answered";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OneWorker,
    ::testing::Values(Call{"mac_auth_state", {{"signedIn", true}}, "/dashboard"},
                      Call{"mac_auth_state", {{"signedIn", false}}, "/dashboard"},
                      Call{"mac_open_settings", {{"section", "team"}}, "/dashboard"},
                      Call{"mac_open_in_main", {{"path", "/links"}}, "/settings/team"},
                      Call{"mac_active_browser_tab_url", nlohmann::json::object(), "/dashboard"},
                      Call{"mac_set_theme", {{"theme", "dark"}}, "/dashboard"},
                      Call{"mac_set_theme", {{"theme", "light"}}, "/dashboard"}),
    [](const ::testing::TestParamInfo<Call>& param_info) {
      std::string name = param_info.param.command;
      name += "_" + std::to_string(param_info.index);
      return name;
    });

}  // namespace
}  // namespace pellora::testing
