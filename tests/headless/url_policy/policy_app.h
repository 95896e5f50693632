#pragma once

// A headless application with the service windows' handlers, for the navigation-policy tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "policy/service_origin.h"
#include "shell/headless.h"
#include "shell/page_scheme.h"
#include "shell/url.h"
#include "windows/app_state.h"
#include "windows/navigation_handlers.h"

namespace pellora::test_support {

inline std::unique_ptr<shell::headless::HeadlessApp> launch_policy_app() {
  shell::AppBuilder builder;
  builder.enable_system_opener();
  builder.manage(std::make_shared<AppState>());
  auto launched = shell::headless::HeadlessApp::launch(std::move(builder), shell::AppContext{});
  if (!launched.ok()) {
    ADD_FAILURE() << "the application did not start: " << launched.error().text;
    return nullptr;
  }
  return std::move(launched).value();
}

// Creates a window with the handlers every service window gets.
inline void open_service_window(shell::headless::HeadlessApp& app, const std::string& label,
                                const std::string& url) {
  auto options = app.handle().new_window_options(label, shell::WindowUrl::external(url));
  install_window_handlers(app.handle(), options);
  const auto window = app.handle().create_window(std::move(options));
  ASSERT_TRUE(window.ok()) << window.error().text;
  app.run_until_idle();
}

// The addresses handed to the system opener since `before` of them were.
inline std::vector<std::string> opened_since(const shell::headless::HeadlessApp& app,
                                             std::size_t before) {
  const auto all = app.opened_urls();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
}

// One row of the navigation table: the answer, and whether the address went to the opener,
// before the navigation hook is installed (any frame), and after it for a sub-frame (or a frame
// the shell cannot tell) and for the main frame.
struct Decision {
  bool allow;
  bool opened;
};
struct NavigationRow {
  std::string address;
  Decision before_hook;
  Decision sub_frame;
  Decision main_frame;
};

inline constexpr Decision kAllow{true, false};
inline constexpr Decision kRefuse{false, false};
inline constexpr Decision kOpenAndRefuse{false, true};

inline std::vector<NavigationRow> navigation_table() {
  const std::string origin = service_origin();
  const std::string host(service_host());
  return {
      {"blob:" + origin + "/6b3a1f0e-0000-4000-8000-000000000000", kAllow, kAllow, kAllow},
      {"data:text/html,hello", kAllow, kAllow, kAllow},
      {std::string(shell::kAppPageScheme) + "://localhost/index.html", kAllow, kAllow, kAllow},
      {"about:blank", kAllow, kAllow, kAllow},
      {"mailto:someone@elsewhere.example", kOpenAndRefuse, kOpenAndRefuse, kOpenAndRefuse},
      {origin + "/links", kAllow, kAllow, kAllow},
      {origin + "/blog", kAllow, kAllow, kOpenAndRefuse},
      {"https://elsewhere.example/page", kAllow, kAllow, kOpenAndRefuse},
      {"http://" + host + "/links", kAllow, kAllow, kRefuse},
      {"http://elsewhere.example/", kAllow, kAllow, kRefuse},
      {"tel:+15550100", kRefuse, kRefuse, kRefuse},
      {"javascript:alert(1)", kRefuse, kRefuse, kRefuse},
      {"file:///etc/passwd", kRefuse, kRefuse, kRefuse},
  };
}

// Runs one navigation in `label` and checks its answer and what went to the opener.
inline void expect_navigation(shell::headless::HeadlessApp& app, const std::string& label,
                              const std::string& address, shell::FrameKind frame,
                              Decision expected) {
  const std::size_t before = app.opened_urls().size();
  EXPECT_EQ(app.navigate(label, address, frame), expected.allow);
  const auto opened = opened_since(app, before);
  if (expected.opened) {
    ASSERT_EQ(opened.size(), 1u) << "opened once";
    EXPECT_EQ(opened[0], shell::Url::parse(address)->href());
  } else {
    EXPECT_TRUE(opened.empty()) << "opened " << opened.front();
  }
}

}  // namespace pellora::test_support
