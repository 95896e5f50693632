/*
 * Checks the update window itself: how it is built, which pages it may load, and what happens when
 * it is opened again or cannot be created. Tests open it with open_update_window and let the loop
 * run before they look at the recorded window. It has to start in the progress view, small and not
 * closable, even when an earlier failure had enlarged it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_window_fixture.h"

namespace pellora::testing {
namespace {

using UpdateWindowOptionsTest = UpdateWindowTest;

TEST_F(UpdateWindowOptionsTest, OpensAsASmallFixedDarkWindowOnTheUpdatePage) {
  const auto opened = open_update_window(handle());
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  app().run_until_idle();
  const auto window = app().window("update");
  EXPECT_EQ(window.url, "app://localhost/update.html");
  EXPECT_EQ(window.title, "Updating Pellora");
  EXPECT_EQ(window.attributes.inner_size, (shell::Size{440, 190}));
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.minimizable);
  EXPECT_FALSE(window.maximizable);
  // The window must not be closed while an update runs; a failure is what makes it closable.
  EXPECT_FALSE(window.closable);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focused);
  EXPECT_TRUE(window.attributes.centered);
  EXPECT_EQ(window.forced_appearance, shell::Appearance::Dark);
  EXPECT_EQ(window.attributes.background_color, (shell::Rgba{0x1c, 0x1c, 0x1e, 0xff}));
  // None of the service windows' description.
  EXPECT_FALSE(window.attributes.transparent);
  EXPECT_EQ(window.attributes.title_bar, shell::TitleBarStyle::Visible);
  EXPECT_FALSE(window.attributes.user_agent.has_value());
  EXPECT_TRUE(window.attributes.initialization_scripts.empty());
  EXPECT_FALSE(window.effect.has_value());
}

TEST_F(UpdateWindowOptionsTest, OnlyBuiltInAndAboutPagesLoad) {
  open_window();
  // The scheme decides, not the host: the app and https addresses share the host localhost, yet
  // only the first may load. Mail links are refused as well.
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"app://localhost/update.html", true},  {"about:blank", true},
      {"https://localhost/dashboard", false}, {"https://checkout.payments.example/pay", false},
      {"mailto:help@example.com", false},
  };
  for (const auto& c : cases) {
    // An embedded frame follows the same rule as the page itself, so it is no way around it.
    for (const auto frame : {shell::FrameKind::MainFrame, shell::FrameKind::SubFrame}) {
      EXPECT_EQ(app().navigate("update", c.url, frame), c.allowed) << c.url;
    }
  }
  // New windows are refused even for a built-in page, and the request is not passed on to the
  // browser either.
  app().request_new_window("update", "https://localhost/dashboard");
  app().request_new_window("update", "app://localhost/index.html");
  app().run_until_idle();
  EXPECT_TRUE(app().opened_urls().empty()) << "nothing opens outside the program";
  EXPECT_EQ(app().window_labels(), (std::vector<std::string>{"main", "update"}));
}

TEST_F(UpdateWindowOptionsTest, ReopeningAfterAFailureShowsTheProgressViewAgain) {
  open_window();
  set_update_state(handle(), "2.4.0", failed_state().phase);
  app().run_until_idle();
  ASSERT_TRUE(app().window("update").closable);
  // Drops the steps of the failure, so that the list below holds only what reopening did.
  app().clear_records("update");

  const auto reopened = open_update_window(handle());
  ASSERT_TRUE(reopened.ok()) << reopened.error().text;
  app().run_until_idle();
  // The existing window is used again: it shrinks back from 460x364, loses its close button and
  // comes to the front. There is no "center" in the list, unlike after a failure.
  EXPECT_EQ(app().operations("update"),
            (std::vector<std::string>{"resize 440x190", "set_closable false", "show", "focus"}));
  EXPECT_FALSE(app().window("update").closable);
  EXPECT_EQ(app().window_labels(), (std::vector<std::string>{"main", "update"}));
}

TEST_F(UpdateWindowOptionsTest, BuildFailureIsTheShellsError) {
  app().fail_operation("create_window", "no display", 1);
  const auto opened = open_update_window(handle());
  ASSERT_FALSE(opened.ok());
  // The shell's text is handed on unchanged, which lets the updater log it and go on without a
  // window.
  EXPECT_EQ(opened.error().text, "no display");
  EXPECT_FALSE(app().has_window("update"));
}

}  // namespace
}  // namespace pellora::testing
