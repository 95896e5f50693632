#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/pellora_context.h"
#include "menus/menu_bar.h"
#include "policy/service_origin.h"
#include "program/menu_routing.h"
#include "shell/headless.h"
#include "updates/update_checks.h"
#include "updates/update_state.h"
#include "windows/app_state.h"
#include "windows/appearance.h"
#include "windows/page_commands.h"
#include "windows/window_effects.h"
#include "windows/window_events.h"

namespace pellora::testing {

// The menu bar, the menu-event handler and the window-event handler around the in-memory
// shell, with the real application context. Windows are made by the tests themselves, so each
// test starts from exactly the windows it names.
class MenuAppTest : public ::testing::Test {
 protected:
  // What a test may vary before the app starts. The defaults build the menu bar and a hidden main
  // window.
  struct Launch {
    shell::headless::HeadlessOptions options;
    bool build_menu = true;
    bool create_main = true;
  };

  static Launch without_menu() {
    Launch settings;
    settings.build_menu = false;
    return settings;
  }
  static Launch with_system(shell::Appearance appearance) {
    Launch settings;
    settings.options.system_appearance = appearance;
    return settings;
  }

  void SetUp() override { lock_update_state()->reset(); }

  void TearDown() override {
    // The app goes first, so that it no longer exists when the update state is cleared for the
    // next test.
    app_.reset();
    lock_update_state()->reset();
  }

  void launch() { launch(Launch()); }
  void launch(Launch settings) {
    shell::AppBuilder builder;
    builder.manage(std::make_shared<AppState>());
    builder.manage(std::make_shared<UpdateChecks>());
    builder.on_menu_event([gate = zoom_gate_](const shell::AppHandle& app, const std::string& id) {
      route_menu_event(app, id, [gate] { return gate->load(); });
    });
    builder.on_window_event(handle_window_event);
    builder.setup([settings](shell::AppHandle app) -> shell::Result<void> {
      if (settings.build_menu) {
        auto bar = build_menu_bar(app);
        if (!bar) {
          return bar.error();
        }
        if (auto installed = app.install_menu_bar(std::move(*bar)); !installed) {
          return installed.error();
        }
      }
      if (settings.create_main) {
        shell::WindowOptions options("main",
                                     shell::WindowUrl::external(service_origin() + "/dashboard"));
        options.visible = false;
        if (auto main = app.create_window(std::move(options)); !main) {
          return main.error();
        }
      }
      return {};
    });
    auto launched = shell::headless::HeadlessApp::launch(
        std::move(builder), make_app_context(builtin_page_table()), settings.options);
    ASSERT_TRUE(launched.ok()) << launched.error().text;
    app_ = std::move(*launched);
  }

  shell::headless::HeadlessApp& app() { return *app_; }
  shell::AppHandle handle() { return app_->handle(); }
  AppState& state() { return *shared_app_state(handle()); }

  void sign_in(bool signed_in) { state().auth.set(AuthState{true, signed_in}); }
  void close_zoom_gate() { zoom_gate_->store(false); }

  // Opens a window of our own with `label` on a service page.
  shell::Window open(std::string_view label, bool visible = true) {
    shell::WindowOptions options(std::string(label),
                                 shell::WindowUrl::external(service_origin() + "/dashboard"));
    options.visible = visible;
    auto window = handle().create_window(std::move(options));
    // The helper returns a value, which rules out ASSERT macros, so it records a failure and hands
    // back an empty window.
    if (!window) {
      ADD_FAILURE() << "could not open " << label << ": " << window.error().text;
      return {};
    }
    // Finishes the work queued by the creation, so that it does not slip into what a test measures
    // later.
    app_->run_until_idle();
    return *window;
  }

  shell::Window window(std::string_view label) {
    auto found = handle().window_by_label(label);
    if (!found) {
      ADD_FAILURE() << "no window " << label;
      return {};
    }
    return *found;
  }

  void choose(std::string_view id) { app_->choose_menu_item(id); }

  // How often the page of `label` received the page command `id`.
  long page_commands(std::string_view label, std::string_view id) {
    // Counts only scripts equal to the full text for this id, whereas page_command_scripts
    // collects every command by its common beginning.
    const auto scripts = app_->scripts(label);
    return std::count(scripts.begin(), scripts.end(), page_command_script(id));
  }
  // The page commands the page of `label` received, oldest first, as their scripts.
  std::vector<std::string> page_command_scripts(std::string_view label) {
    const std::string prefix = "window.dispatchEvent(new CustomEvent('pellora:command'";
    std::vector<std::string> found;
    for (const auto& script : app_->scripts(label)) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (script.rfind(prefix, 0) == 0) {
        found.push_back(script);
      }
    }
    return found;
  }
  long scripts_run(std::string_view label, std::string_view script) {
    const auto scripts = app_->scripts(label);
    return std::count(scripts.begin(), scripts.end(), std::string(script));
  }
  // Whether the window's installed effect is the one `window_effect_request` gives.
  ::testing::AssertionResult has_effect(std::string_view label, bool dark) {
    // A window without an effect fails with a message of its own, before any field is compared.
    const auto installed = app_->window(label).effect;
    if (!installed) {
      return ::testing::AssertionFailure() << label << " has no effect";
    }
    const auto expected = window_effect_request(label, dark);
    if (installed->effects != expected.effects || installed->state != expected.state ||
        installed->tint != expected.tint || installed->corner_radius != expected.corner_radius ||
        installed->interactive != expected.interactive) {
      return ::testing::AssertionFailure()
             << label << " has another effect than the " << (dark ? "dark" : "light") << " one";
    }
    return ::testing::AssertionSuccess();
  }

  long operations(std::string_view label, std::string_view operation) {
    const auto done = app_->operations(label);
    return std::count_if(done.begin(), done.end(), [operation](const std::string& text) {
      // Matches the bare name or the name followed by a space and its details. For set_effect,
      // "set_effect dark" would count but "set_effects" would not.
      return text == operation || text.rfind(std::string(operation) + " ", 0) == 0;
    });
  }

 private:
  std::unique_ptr<shell::headless::HeadlessApp> app_;
  // Open by default and created with the fixture, so it can be closed before launch as well.
  std::shared_ptr<std::atomic<bool>> zoom_gate_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace pellora::testing
