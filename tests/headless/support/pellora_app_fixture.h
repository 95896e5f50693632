/*
 * Gives tests a whole application on the in-memory shell, one per test. Tests act through call()
 * and report(), which speak as a page of a given window, and then read the windows through app().
 * The application is created by launch(), so app(), handle() and state() may be used only after it
 * has succeeded.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "context/pellora_context.h"
#include "policy/service_origin.h"
#include "program/run_app.h"
#include "program/startup.h"
#include "shell/headless.h"
#include "windows/app_state.h"

namespace pellora::testing {

// Pellora as run_app assembles it, around the in-memory shell, with the real context.
class PelloraAppTest : public ::testing::Test {
 protected:
  // A derived fixture that needs other options overrides this and calls launch() itself, as the
  // sign-in layout tests do.
  void SetUp() override { launch(); }

  void launch(shell::headless::HeadlessOptions options = {}) {
    auto launched = shell::headless::HeadlessApp::launch(make_app_builder(),
                                                         make_app_context(builtin_page_table()),
                                                         std::move(options), handle_run_event);
    ASSERT_TRUE(launched.ok()) << launched.error().text;
    app_ = std::move(*launched);
  }

  shell::headless::HeadlessApp& app() { return *app_; }
  shell::AppHandle handle() { return app_->handle(); }
  AppState& state() { return *shared_app_state(handle()); }

  static std::string service(std::string_view path) { return service_origin() + std::string(path); }

  // A page of window `label` calls `command`.
  shell::headless::Reply call(std::string_view label, std::string_view path,
                              std::string_view command,
                              nlohmann::json args = nlohmann::json::object()) {
    return app_->call(label, service(path), command, std::move(args));
  }

  // The page reports its sign-in state from window `label`.
  void report(std::string_view label, bool signed_in, nlohmann::json path = nullptr) {
    nlohmann::json args = {{"signedIn", signed_in}};
    if (!path.is_null()) {
      args["path"] = path;
    }
    const auto reply =
        call(label, label == "signin" ? "/login" : "/dashboard", "mac_auth_state", args);
    ASSERT_TRUE(reply.ok) << reply.error;
    // Window changes that follow from the report may still be queued when the reply arrives, so
    // the loop runs until they are done.
    app_->run_until_idle();
  }

  bool visible(std::string_view label) {
    // The lookup comes second, so a missing window counts as not visible.
    return app_->has_window(label) && app_->window(label).visible;
  }

 private:
  std::unique_ptr<shell::headless::HeadlessApp> app_;
};

}  // namespace pellora::testing
