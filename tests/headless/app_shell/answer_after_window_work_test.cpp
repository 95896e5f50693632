// A command that asks for window work on the main thread and then answers from its worker: by
// the time the page has the answer, the work is done, because the answer is given on the main
// loop behind the tasks queued before it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/one_worker_app.h"
#include "support/pellora_app_fixture.h"

namespace pellora::testing {
namespace {

class AnswerAfterWindowWork;

struct WorkCase {
  const char* name;
  void (*prepare)(AnswerAfterWindowWork&);
  const char* label;  // the calling window
  const char* path;   // its page
  const char* command;
  nlohmann::json args;
  bool (*work_done)(AnswerAfterWindowWork&);
};

void PrintTo(const WorkCase& c, std::ostream* out) {
  *out << c.name;
}

class AnswerAfterWindowWork : public PelloraAppTest,
                              public ::testing::WithParamInterface<WorkCase> {
 public:
  using PelloraAppTest::app;
  using PelloraAppTest::report;
  using PelloraAppTest::service;
  using PelloraAppTest::state;
};

void signed_in(AnswerAfterWindowWork& test) {
  test.report("main", true);
}

void signed_in_with_settings(AnswerAfterWindowWork& test) {
  test.report("main", true);
  ASSERT_TRUE(test.app().call("main", test.service("/dashboard"), "mac_open_settings").ok);
  test.app().run_until_idle();
  ASSERT_TRUE(test.app().has_window("settings"));
}

TEST_P(AnswerAfterWindowWork, ThePageHasTheAnswerOnlyOnceTheWorkIsDone) {
  const WorkCase& c = GetParam();
  c.prepare(*this);
  ASSERT_FALSE(c.work_done(*this)) << "done before the call";

  const auto pending = app().post_call(c.label, service(c.path), c.command, c.args);
  // The command answers on its worker without the main loop; the work it asked for waits for
  // the loop.
  ASSERT_TRUE(settled_without_the_loop(pending)) << c.command << " never answered";

  // Looks at the windows from the moment the answer is there: at once, or as the loop runs.
  bool work_done_at_answer = false;
  const auto look = [&] {
    if (!pending.reply()) {
      return false;
    }
    work_done_at_answer = c.work_done(*this);
    return true;
  };
  if (!look()) {
    ASSERT_TRUE(app().run_until(look)) << "the answer never came";
  }
  EXPECT_TRUE(work_done_at_answer) << "the page had the answer before the work was done";
  EXPECT_TRUE(pending.reply()->ok) << pending.reply()->error;
  EXPECT_TRUE(pending.reply()->value.is_null());
  app().run_until_idle();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AnswerAfterWindowWork,
    ::testing::Values(WorkCase{"OpenSettingsMakesTheWindow",
                               signed_in,
                               "main",
                               "/dashboard",
                               "mac_open_settings",
                               {{"section", "team"}},
                               [](AnswerAfterWindowWork& test) {
                                 return test.app().has_window("settings");
                               }},
                      WorkCase{"OpenInMainLoadsThePath",
                               signed_in_with_settings,
                               "settings",
                               "/settings/team",
                               "mac_open_in_main",
                               {{"path", "/links"}},
                               [](AnswerAfterWindowWork& test) {
                                 return test.app().window("main").url == test.service("/links");
                               }},
                      WorkCase{"SetThemeRestylesTheWindows",
                               signed_in,
                               "main",
                               "/dashboard",
                               "mac_set_theme",
                               {{"theme", "dark"}},
                               [](AnswerAfterWindowWork& test) {
                                 return test.app().window("main").forced_appearance ==
                                        shell::Appearance::Dark;
                               }}),
    [](const ::testing::TestParamInfo<WorkCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace pellora::testing
