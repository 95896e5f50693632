/*
 * Shared setup for the headless shell tests. A list of Grant rows is compiled into access tables,
 * placed in an app context with fixed product data, and launched together with the caller's
 * builder; windows are then opened on the running app. A failed step records a test failure and
 * returns an empty result instead of ending the test, so callers check what they get before using
 * it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/acl.h"
#include "shell/command_access.h"
#include "shell/headless.h"

namespace shell_test {

// Also the address of a window opened through open_window() without a url of its own.
inline constexpr const char* kLocalPage = "app://localhost/index.html";
inline constexpr const char* kRemotePage = "https://service.test/dashboard";

// Access tables: each key admitted for local pages of the listed windows, and for the remote
// service pages of "main" when `remote` is set.
struct Grant {
  std::string key;
  std::vector<std::string> windows;
  bool remote = false;
};

inline std::shared_ptr<const shell::CommandAccessTables> tables(const std::vector<Grant>& grants) {
  shell::ResolvedAcl acl;
  acl.has_app_manifest = true;
  for (const auto& grant : grants) {
    auto& list = acl.allowed[grant.key];
    list.push_back(shell::AccessEntrySource{std::nullopt, grant.windows, {}, std::nullopt});
    if (grant.remote) {
      list.push_back(
          shell::AccessEntrySource{"https://service.test", grant.windows, {}, std::nullopt});
    }
  }
  auto compiled = shell::CommandAccessTables::compile(std::move(acl));
  if (!compiled.ok()) {
    ADD_FAILURE() << compiled.error().text;
    return nullptr;
  }
  return std::make_shared<const shell::CommandAccessTables>(std::move(*compiled));
}

inline shell::AppContext context(const std::vector<Grant>& grants) {
  shell::AppContext context;
  context.config.product_name = "Sample";
  context.config.version = "2.3.4";
  context.config.identifier = "test.sample.app";
  context.access = tables(grants);
  return context;
}

// ADD_FAILURE does not stop the test, so callers need their own fatal check before they
// dereference the pointer.
inline std::unique_ptr<shell::headless::HeadlessApp> launch(
    shell::AppBuilder builder, const std::vector<Grant>& grants,
    shell::headless::HeadlessOptions options = {}, shell::RunCallback callback = {}) {
  auto app = shell::headless::HeadlessApp::launch(std::move(builder), context(grants),
                                                  std::move(options), std::move(callback));
  if (!app.ok()) {
    ADD_FAILURE() << app.error().text;
    return nullptr;
  }
  return std::move(*app);
}

// Creates a window from the main thread of the test.
inline shell::Window open_window(shell::headless::HeadlessApp& app, const std::string& label,
                                 shell::WindowOptions options = {}) {
  // The label argument replaces a label already set in options, while a url set there is kept.
  options.label = label;
  if (options.url.value.empty()) {
    options.url = shell::WindowUrl::app_page("index.html");
  }
  auto window = app.handle().create_window(std::move(options));
  if (!window.ok()) {
    ADD_FAILURE() << window.error().text;
    return {};
  }
  return *window;
}

}  // namespace shell_test
