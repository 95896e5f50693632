/*
 * Tests the command behind the update window's page, partly through page calls and partly by
 * calling mac_update_window directly. The command looks at the calling window first and at the
 * action after that; "state" answers the stored record, while "close" and "download" act only when
 * that record holds a failure. The record sits in one slot reached without an application handle,
 * so it is shared by the applications a test process launches. A window goes away when the event
 * loop runs, hence run_until_idle before the windows are looked at.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context/pellora_context.h"
#include "shell/headless.h"
#include "update_window_fixture.h"
#include "updates/update_window_command.h"
#include "windows/windows.h"

namespace pellora::testing {
namespace {

constexpr const char* kInstaller = "https://localhost/downloads/Pellora-for-Mac.dmg";

using UpdateWindowCommandTest = UpdateWindowTest;

TEST_F(UpdateWindowCommandTest, EveryOtherWindowIsRefusedWhateverTheAction) {
  report("main", true);
  open_signin_window(handle());
  open_settings_window(handle(), "profile");
  // Near misses of the label "update": another case, a trailing space, one letter more. They are
  // refused only if labels are compared exactly.
  for (const char* label : {"Update", "update ", "updates"}) {
    auto options = handle().new_window_options(label, shell::WindowUrl::app_page("update.html"));
    ASSERT_TRUE(handle().create_window(std::move(options)).ok()) << label;
  }
  app().run_until_idle();
  // A failure on show: "close" and "download" would act if the caller were not checked.
  store(failed_state());
  // Each pair gets the same window error, even "Close" and the empty action, which the right
  // window answers with "unknown action". The caller is therefore checked before the action.
  for (const char* label : {"main", "signin", "settings", "Update", "update ", "updates"}) {
    const auto window = handle().window_by_label(label);
    ASSERT_TRUE(window) << label;
    for (const char* action : {"state", "close", "download", "Close", ""}) {
      const auto reply = mac_update_window(handle(), *window, action);
      ASSERT_FALSE(reply.ok()) << label << " " << action;
      EXPECT_EQ(reply.error().text, "not available in this window") << label << " " << action;
    }
  }
  // A close let through by mistake would show only after the loop has run.
  app().run_until_idle();
  EXPECT_EQ(stored(), failed_state());
  EXPECT_TRUE(app().opened_urls().empty());
  EXPECT_EQ(app().window_labels(), (std::vector<std::string>{"Update", "main", "settings", "signin",
                                                             "update ", "updates"}));
}

TEST_F(UpdateWindowCommandTest, PagesOfOtherWindowsNeverReachTheCommand) {
  store(failed_state());
  // A call from this page is stopped by the access list, with its own error text, before the
  // command runs. The test above calls the function directly to get past that and reach the
  // command's own label check.
  const auto reply = call("main", "/dashboard", "mac_update_window", {{"action", "close"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "Command mac_update_window not allowed by ACL");
  EXPECT_EQ(stored(), failed_state());
  EXPECT_TRUE(app().has_window("main"));
}

TEST_F(UpdateWindowCommandTest, StateAnswersTheStoredRecordOrNull) {
  open_window();
  auto reply = act("state");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());

  const UpdateState downloading{"2.4.0", UpdateDownloading{1572864, std::nullopt}};
  store(downloading);
  reply = act("state");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, update_state_json(downloading));
  EXPECT_EQ(stored(), downloading) << "reading changes nothing";
}

TEST_F(UpdateWindowCommandTest, CloseAndDownloadWaitForAFailure) {
  open_window();
  // An empty slot is refused with the same text as a running update: only a stored failure opens
  // the two actions.
  const std::vector<std::optional<UpdateState>> in_progress = {
      std::nullopt,
      UpdateState{"2.4.0", UpdateDownloading{0, std::nullopt}},
      UpdateState{"2.4.0", UpdateDownloading{512, 1024}},
      UpdateState{"2.4.0", UpdateInstalling{}},
      UpdateState{"2.4.0", UpdateRestarting{}},
  };
  for (const auto& state : in_progress) {
    *lock_update_state() = state;
    for (const char* action : {"close", "download"}) {
      const auto reply = act(action);
      EXPECT_FALSE(reply.ok) << action;
      EXPECT_EQ(reply.error, "the update is still in progress") << action;
      EXPECT_EQ(stored(), state) << action;
    }
  }
  app().run_until_idle();
  EXPECT_TRUE(app().has_window("update"));
  EXPECT_TRUE(app().opened_urls().empty());
}

TEST_F(UpdateWindowCommandTest, ActionsMatchExactly) {
  open_window();
  store(failed_state());
  // With a failure stored, "close" and "download" would act if the text were trimmed or its case
  // ignored.
  for (const char* action : {"Close", "", "STATE", "state ", " download", "close\n", "dismiss"}) {
    const auto reply = act(action);
    EXPECT_FALSE(reply.ok) << action;
    EXPECT_EQ(reply.error, "unknown action") << action;
  }
  app().run_until_idle();
  EXPECT_EQ(stored(), failed_state());
  EXPECT_TRUE(app().has_window("update"));
  EXPECT_TRUE(app().opened_urls().empty());
}

TEST_F(UpdateWindowCommandTest, ActionMustBeAText) {
  open_window();
  store(failed_state());
  auto reply = app().call("update", page(), "mac_update_window", nlohmann::json::object());
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error,
            "invalid args `action` for command `mac_update_window`: command mac_update_window "
            "missing required key action");
  reply = app().call("update", page(), "mac_update_window", {{"action", 1}});
  EXPECT_FALSE(reply.ok);
  // rfind with position 0 tests for a prefix. The wording after the prefix is not compared.
  EXPECT_EQ(reply.error.rfind("invalid args `action` for command `mac_update_window`: ", 0), 0u)
      << reply.error;
  EXPECT_EQ(stored(), failed_state());
}

TEST_F(UpdateWindowCommandTest, CloseAfterAFailureClearsTheRecordAndClosesTheWindow) {
  open_window();
  store(failed_state());
  const auto reply = act("close");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  app().run_until_idle();
  EXPECT_FALSE(stored().has_value());
  EXPECT_FALSE(app().has_window("update"));

  // A window opened afterwards finds nothing stored.
  open_window();
  const auto state = act("state");
  ASSERT_TRUE(state.ok) << state.error;
  EXPECT_TRUE(state.value.is_null());
}

// The command clears the record first and requests the close second. A failed request therefore
// leaves an open window with an empty slot, and its error goes back to the caller.
TEST_F(UpdateWindowCommandTest, FailedCloseRequestStillLeavesTheRecordCleared) {
  open_window();
  store(failed_state());
  const auto window = handle().window_by_label("update");
  ASSERT_TRUE(window);
  // Off the main thread the close request is a post to the loop, which fails here.
  app().fail_operation("post", "the loop is busy", 1);
  // Empty until the worker fills it. The join right after the start keeps the captured references
  // valid and has to come before reply is read.
  std::optional<shell::Result<nlohmann::json>> reply;
  std::thread worker([&] { reply.emplace(mac_update_window(handle(), *window, "close")); });
  worker.join();
  app().clear_failures();
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error().text, "the loop is busy");
  app().run_until_idle();
  EXPECT_FALSE(stored().has_value());
  EXPECT_TRUE(app().has_window("update"));
}

TEST_F(UpdateWindowCommandTest, DownloadAfterAFailureOpensTheInstallerAndLogsIt) {
  open_window();
  store(failed_state());
  ::testing::internal::CaptureStderr();
  const auto reply = act("download");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_NE(err.find(std::string("[pellora] opening the installer download: ") + kInstaller + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(app().opened_urls(), (std::vector<std::string>{kInstaller}));
  // Both "close" and "download" need the stored failure, so keeping it lets the user try again or
  // close the window afterwards.
  EXPECT_EQ(stored(), failed_state()) << "the failure stays on show";
  EXPECT_TRUE(app().has_window("update"));
}

TEST_F(UpdateWindowCommandTest, DownloadAnswersTheOpenersError) {
  open_window();
  store(failed_state());
  app().fail_operation("open_url", "no default browser", 1);
  ::testing::internal::CaptureStderr();
  const auto reply = act("download");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "no default browser");
  EXPECT_TRUE(app().opened_urls().empty());
  EXPECT_EQ(stored(), failed_state());
}

// The close request must find the slot already empty: a window-event handler that looks at it
// at that moment tells.
TEST(UpdateWindowClose, RecordIsClearedBeforeTheCloseRequest) {
  // No fixture prepares the slot for this test, and an earlier test in the same process may have
  // filled it.
  lock_update_state()->reset();
  // Gets one entry for each close request on the update window. It is declared before the
  // application because the handler holds a reference to it and must not outlive it.
  std::vector<bool> stored_at_close_request;
  shell::AppBuilder builder;
  builder.on_window_event([&](const shell::AppHandle&, const shell::Window& window,
                              shell::WindowEvent& event) {
    if (event.kind() == shell::WindowEvent::Kind::CloseRequested && window.label() == "update") {
      stored_at_close_request.push_back(lock_update_state()->has_value());
    }
  });
  auto launched = shell::headless::HeadlessApp::launch(std::move(builder),
                                                       make_app_context(builtin_page_table()));
  ASSERT_TRUE(launched.ok()) << launched.error().text;
  // launched is a result around a pointer, hence the two stars; app is valid as long as launched
  // is.
  auto& app = **launched;
  const auto window = open_update_window(app.handle());
  ASSERT_TRUE(window.ok()) << window.error().text;
  *lock_update_state() = failed_state();

  const auto reply = mac_update_window(app.handle(), *window, "close");
  ASSERT_TRUE(reply.ok()) << reply.error().text;
  app.run_until_idle();
  // One entry means one request, and false means that the slot was empty at that moment. The final
  // check of the slot alone could not tell the order.
  EXPECT_EQ(stored_at_close_request, (std::vector<bool>{false}));
  EXPECT_FALSE(app.has_window("update"));
  EXPECT_FALSE(lock_update_state()->has_value());
}

}  // namespace
}  // namespace pellora::testing
