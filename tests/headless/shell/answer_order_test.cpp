// Where a page call's answer comes among the main thread's tasks: a command that answers on a
// worker is answered by a main-thread task queued at that moment, after what the command asked
// the main thread for before and ahead of what it asks for after; a command that answers on
// the main thread is answered at once.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "shell_fixture.h"

namespace {

using shell_test::kLocalPage;

constexpr const char* kMarker = "window.worked = true;";

// What main-thread tasks the command posts see of its call: whether the page has the answer,
// and whether the script the command had the window run has run.
struct Watch {
  std::mutex mutex;
  shell::headless::HeadlessApp* app = nullptr;
  shell::headless::PendingCall call;
  std::vector<std::string> notes;

  // Main thread.
  void note(const char* moment) {
    std::lock_guard lock(mutex);
    const bool answered = call.reply().has_value();
    const auto scripts = app->scripts("main");
    const bool worked = std::find(scripts.begin(), scripts.end(), kMarker) != scripts.end();
    notes.push_back(std::string(moment) + (answered ? ": answered" : ": waiting") +
                    (worked ? ", worked" : ", not worked"));
  }
};

// The command "work": has the calling window run kMarker and answers, on the worker or in a
// task on the main thread; a note is taken by a main-thread task posted before the answer and
// by one after it. With "close", the window is destroyed before the answer.
shell::InvokeHandler work_command(std::shared_ptr<Watch> watch) {
  return [watch](shell::Invocation invocation) {
    if (invocation.command() != "work") {
      return false;
    }
    const shell::AppHandle app = invocation.app();
    const auto window = invocation.calling_window();
    if (!window.ok()) {
      invocation.reject(window.error().text);
      return true;
    }
    const bool on_main = invocation.args().value("on_main", false);
    const bool close = invocation.args().value("close", false);
    if (on_main) {
      (void)app.post_to_main_thread([watch] { watch->note("before"); });
      (void)app.post_to_main_thread([watch, window = *window, invocation] {
        (void)window.run_script(kMarker);
        invocation.resolve("done");
        watch->note("after");
      });
      return true;
    }
    (void)window->run_script(kMarker);
    if (close) {
      (void)window->destroy();
    }
    (void)app.post_to_main_thread([watch] { watch->note("before"); });
    invocation.resolve("done");
    (void)app.post_to_main_thread([watch] { watch->note("after"); });
    return true;
  };
}

struct OrderCase {
  const char* name;
  nlohmann::json args;
  std::vector<std::string> notes;
  bool window_left;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << c.name;
}

class AnswerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(AnswerOrder, TheAnswerComesInTheOrderOfTheMainThreadsTasks) {
  const OrderCase& c = GetParam();
  auto watch = std::make_shared<Watch>();
  shell::AppBuilder builder;
  builder.page_bridge_name("sample").on_invoke(work_command(watch));
  auto app = shell_test::launch(std::move(builder), {{"work", {"main"}}});
  ASSERT_TRUE(app);
  shell_test::open_window(*app, "main");
  watch->app = app.get();

  {
    // The notes are taken on the main loop, which runs only once the call is in place.
    std::lock_guard lock(watch->mutex);
    watch->call = app->post_call("main", kLocalPage, "work", c.args);
  }
  ASSERT_TRUE(app->run_until_idle());
  ASSERT_TRUE(watch->call.settled());
  ASSERT_TRUE(watch->call.reply().has_value()) << "settled, but never answered";
  EXPECT_TRUE(watch->call.reply()->ok) << watch->call.reply()->error;
  EXPECT_EQ(watch->call.reply()->value, "done");
  std::lock_guard lock(watch->mutex);
  EXPECT_EQ(watch->notes, c.notes);
  EXPECT_EQ(app->has_window("main"), c.window_left);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AnswerOrder,
    ::testing::Values(OrderCase{"OnTheWorker",
                                nlohmann::json::object(),
                                {"before: waiting, worked", "after: answered, worked"},
                                true},
                      // Answers still waiting when their window goes are given all the same.
                      OrderCase{"OnTheWorkerAfterTheWindowWent",
                                {{"close", true}},
                                {"before: waiting, worked", "after: answered, worked"},
                                false},
                      OrderCase{"OnTheMainThread",
                                {{"on_main", true}},
                                {"before: waiting, not worked", "after: answered, worked"},
                                true}),
    [](const ::testing::TestParamInfo<OrderCase>& param_info) {
      return std::string(param_info.param.name);
    });

// A call the shell refuses on the main thread, as the page hands it over, is answered there at
// once; one the program answers on a worker waits for the main loop.
TEST(AnswerOrderOfRefusals, ARefusalOnTheMainThreadIsAnsweredAtOnce) {
  shell::AppBuilder builder;
  builder.page_bridge_name("sample").on_invoke([](shell::Invocation invocation) {
    invocation.resolve("done");
    return true;
  });
  auto app = shell_test::launch(std::move(builder), {{"work", {"main"}}});
  ASSERT_TRUE(app);
  shell_test::open_window(*app, "main");

  const auto refused = app->post_call("main", kLocalPage, "not_granted");
  ASSERT_TRUE(refused.reply().has_value()) << "the refusal waited for the loop";
  EXPECT_EQ(refused.reply()->error, "Command not_granted not allowed by ACL");

  const auto admitted = app->post_call("main", kLocalPage, "work");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!admitted.settled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(admitted.settled());
  EXPECT_FALSE(admitted.reply().has_value()) << "answered without the main loop";
  ASSERT_TRUE(app->run_until_idle());
  ASSERT_TRUE(admitted.reply().has_value());
  EXPECT_EQ(admitted.reply()->value, "done");
}

}  // namespace
