#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/page_scheme.h"
#include "support/pellora_app_fixture.h"
#include "updates/update_state.h"
#include "updates/update_window.h"

namespace pellora::testing {

// Pellora with the update slot empty before and after each test (it is process-wide).
class UpdateWindowTest : public PelloraAppTest {
 protected:
  void SetUp() override {
    clear_update_state();
    PelloraAppTest::SetUp();
  }
  void TearDown() override { clear_update_state(); }

  static void clear_update_state() { lock_update_state()->reset(); }
  static void store(UpdateState state) { *lock_update_state() = std::move(state); }
  static std::optional<UpdateState> stored() { return *lock_update_state(); }

  static std::string page() { return shell::app_page_url("update.html"); }

  // Opens "update" as the updater does and forgets what happened to it so far.
  void open_window() {
    const auto opened = open_update_window(handle());
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    app().run_until_idle();
    app().clear_records("update");
  }

  // The update page asks for `action`.
  shell::headless::Reply act(std::string_view action) {
    return app().call("update", page(), "mac_update_window", {{"action", action}});
  }

  // The update page listens for the update states sent to its window.
  void listen() {
    const auto reply =
        app().call("update", page(), "plugin:event|listen",
                   {{"event", "update-state"}, {"handler", 7}, {"target", "update"}});
    ASSERT_TRUE(reply.ok) << reply.error;
  }
};

inline UpdateState failed_state() {
  return {"2.4.0", UpdateFailed{"The update could not be verified.", "signature mismatch"}};
}

}  // namespace pellora::testing
