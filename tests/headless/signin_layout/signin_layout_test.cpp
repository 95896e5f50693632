/*
 * Checks the command that resizes the sign-in window for its welcome and onboarding modes: which
 * calls it refuses, the frame it computes, the order of its window settings, how it treats
 * keyboard focus, and how failures reach the reply. Most tests send the command with layout(), as
 * the window's page would, and then read the in-memory window and its recorded operations. Those
 * records pile up until clear_records, so a test that looks at one step's operations clears them
 * first. The last three tests skip the command and drive apply_signin_layout or
 * wait_for_signin_layout directly over a oneshot channel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/signin_layout.h"
#include "shell/oneshot.h"
#include "support/pellora_app_fixture.h"

namespace pellora::testing {
namespace {

using shell::Rect;
using shell::Size;

// The windows' decorations in these tests: 12 points of border beside the content. (The
// service windows draw their content under the title bar, so no height is added.)
constexpr Size kDecorations{12, 28};

class SigninLayoutTest : public PelloraAppTest {
 protected:
  void SetUp() override {
    shell::headless::HeadlessOptions options;
    options.decorations = kDecorations;
    launch(std::move(options));
    report("main", false);  // signed out: the sign-in window opens
    ASSERT_TRUE(app().has_window("signin"));
    // Some tests expect an empty record and others compare its first entries, so whatever was
    // recorded while the window opened has to go.
    app().clear_records("signin");
  }

  // A null mode leaves the key out altogether rather than sending a JSON null, so the command sees
  // a missing argument.
  shell::headless::Reply layout(nlohmann::json mode) {
    nlohmann::json args = nlohmann::json::object();
    if (!mode.is_null()) {
      args["mode"] = std::move(mode);
    }
    return call("signin", "/login", "mac_signin_layout", std::move(args));
  }

  // Both rectangles of the one screen are the same, so results do not depend on which of them the
  // layout reads.
  void use_screen(Rect visible) { app().set_screens({shell::Screen{visible, visible}}); }

  // The focus holder of the sign-in window, read on the main thread (the test's own).
  shell::FocusToken signin_focus() {
    shell::FocusToken token = 0;
    auto window = handle().window_by_label("signin");
    EXPECT_TRUE(window.has_value());
    // The lambda fills a local variable by reference, so the token is right only because the
    // lambda has run by the time run_on_main returns.
    EXPECT_TRUE(
        window->run_on_main([&](shell::NativeWindow& native) { token = native.focus_holder(); })
            .ok());
    return token;
  }

  // Compares the whole record, arguments included: "restore_focus 41" does not match a restore of
  // another token.
  bool signin_did(const std::string& operation) {
    const auto ops = app().operations("signin");
    return std::find(ops.begin(), ops.end(), operation) != ops.end();
  }

  bool frame_was_set() {
    const auto ops = app().operations("signin");
    // rfind with position 0 can match only at the start, so a set_frame with any numbers after it
    // counts.
    return std::any_of(ops.begin(), ops.end(),
                       [](const std::string& op) { return op.rfind("set_frame", 0) == 0; });
  }
};

TEST_F(SigninLayoutTest, RefusalsComeBeforeAnyWindowWork) {
  const std::string missing =
      "invalid args `mode` for command `mac_signin_layout`: command mac_signin_layout missing "
      "required key mode";
  // Several rows are wrong in two ways at once, and the error then shows which check ran first:
  // "main" with 3 fails on the argument's type, "main" with "bogus" on the label.
  const struct {
    const char* label;
    const char* path;
    nlohmann::json mode;  // null: not given
    std::string error;    // a prefix for the type mismatch
  } cases[] = {
      // The argument is read first, so a window other than "signin" sees its error.
      {"main", "/dashboard", nullptr, missing},
      {"main", "/dashboard", 3, "invalid args `mode` for command `mac_signin_layout`: "},
      {"signin", "/login", nullptr, missing},
      {"signin", "/login", true, "invalid args `mode` for command `mac_signin_layout`: "},
      // Then the label, even for a valid mode.
      {"main", "/dashboard", "welcome", kSigninLayoutOnlyInSignin},
      {"main", "/dashboard", "bogus", kSigninLayoutOnlyInSignin},
      // Then the mode, exactly.
      {"signin", "/login", "Welcome", kUnknownSigninLayoutMode},
      {"signin", "/login", "ONBOARDING", kUnknownSigninLayoutMode},
      {"signin", "/login", " welcome", kUnknownSigninLayoutMode},
      {"signin", "/login", "onboarding ", kUnknownSigninLayoutMode},
      {"signin", "/login", "", kUnknownSigninLayoutMode},
  };
  for (const auto& c : cases) {
    nlohmann::json args = nlohmann::json::object();
    if (!c.mode.is_null()) {
      args["mode"] = c.mode;
    }
    const auto reply = call(c.label, c.path, "mac_signin_layout", args);
    ASSERT_TRUE(reply.answered) << c.label << " " << c.mode.dump();
    EXPECT_FALSE(reply.ok) << c.label << " " << c.mode.dump();
    EXPECT_EQ(reply.error.rfind(c.error, 0), 0u)
        << c.label << " " << c.mode.dump() << ": " << reply.error;
    // The sign-in window's record is read even when "main" made the call, so a refusal that still
    // touched the sign-in window would show.
    EXPECT_TRUE(app().operations("signin").empty()) << c.label << " " << c.mode.dump();
  }
  // The table compares against the constant itself, so only this literal would notice a change of
  // its wording.
  EXPECT_EQ(std::string(kUnknownSigninLayoutMode),
            "unknown layout mode (expected \"welcome\" or \"onboarding\")");

  // The settings window is refused too.
  report("main", true);
  ASSERT_TRUE(call("main", "/dashboard", "mac_open_settings").ok);
  app().run_until_idle();
  ASSERT_TRUE(app().has_window("settings"));
  // The mode is valid here, which leaves the label as the only ground for refusal.
  const auto from_settings =
      call("settings", "/settings/profile", "mac_signin_layout", {{"mode", "onboarding"}});
  EXPECT_EQ(from_settings.error, kSigninLayoutOnlyInSignin);
}

TEST_F(SigninLayoutTest, SizeFollowsTheScreenAndTheFrameIsCentred) {
  // In the third row 942 and 552 are 92 percent of 1024 and 600, rounded; the frame is 942 + 12 =
  // 954 wide, at (1024 - 954) / 2 = 35 and (600 - 552) / 2 = 24. In the fourth, (400 - 412) / 2 =
  // -6.
  const struct {
    Rect visible;
    const char* mode;
    Size content;
    Rect frame;  // content plus 12 points of width, centred, position rounded
  } cases[] = {
      // (1440 - 472) / 2 = 484; 25 + (875 - 640) / 2 = 142.5 -> 143.
      {{0, 25, 1440, 875}, "welcome", {460, 640}, {484, 143, 472, 640}},
      // (1440 - 1132) / 2 = 154; 25 + (875 - 760) / 2 = 82.5 -> 83.
      {{0, 25, 1440, 875}, "onboarding", {1120, 760}, {154, 83, 1132, 760}},
      {{0, 0, 1024, 600}, "onboarding", {942, 552}, {35, 24, 954, 552}},
      // Never raised to 460 x 640; the frame overhangs the small screen evenly.
      {{0, 0, 400, 600}, "welcome", {400, 600}, {-6, 0, 412, 600}},
      // -1001 + (1001 - 472) / 2 = -736.5 -> -737: halves go away from zero.
      {{-1001, 0, 1001, 600}, "welcome", {460, 600}, {-737, 0, 472, 600}},
  };
  for (const auto& c : cases) {
    // One window goes through all the rows, so each result must follow from the screen and the
    // mode, not from the size the previous row left.
    use_screen(c.visible);
    const auto reply = layout(c.mode);
    ASSERT_TRUE(reply.ok) << c.mode << ": " << reply.error;
    // The reply carries the content size, without the 12 points of border: 460 where the frame is
    // 472 wide.
    EXPECT_EQ(reply.value,
              (nlohmann::json{{"width", c.content.width}, {"height", c.content.height}}))
        << c.mode;
    const auto window = app().window("signin");
    EXPECT_EQ(window.frame, c.frame)
        << c.mode << " on " << c.visible.width << "x" << c.visible.height << ": " << window.frame.x
        << "," << window.frame.y << " " << window.frame.width << "x" << window.frame.height;
    EXPECT_EQ(window.content.width, c.content.width);
    EXPECT_EQ(window.content.height, c.content.height);
    const auto ops = app().operations("signin");
    ASSERT_FALSE(ops.empty());
    // Records are not cleared between rows, but the last entry belongs to the latest layout; it
    // must be an animated one, with nothing recorded after it.
    EXPECT_NE(ops.back().find(" animate"), std::string::npos) << ops.back();
  }
}

TEST_F(SigninLayoutTest, SettingsInTheirOrderAndOnboardingThenWelcomeIsFixedAgain) {
  use_screen({0, 0, 1024, 600});
  ASSERT_TRUE(layout("onboarding").ok);
  auto window = app().window("signin");
  EXPECT_TRUE(window.resizable);
  EXPECT_FALSE(window.maximizable);
  // The minimum height equals the 552 points of content given on this screen, and 880 is below the
  // 942 given in width, so the minimum never exceeds the size being set.
  EXPECT_EQ(window.min_size, (Size{880, 552}));
  auto ops = app().operations("signin");
  // Three settings and at least one operation after them; it also keeps begin() + 3 within the
  // vector.
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 3),
            (std::vector<std::string>{"set_resizable true", "set_maximizable false",
                                      "set_min_size 880x552"}));

  app().clear_records("signin");
  ASSERT_TRUE(layout("welcome").ok);
  window = app().window("signin");
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.maximizable);
  // The minimum has to be removed, not merely lowered.
  EXPECT_EQ(window.min_size, std::nullopt);
  ops = app().operations("signin");
  ASSERT_GE(ops.size(), 4u);
  // Going back to the fixed layout drops the minimum size before resizing is turned off, the
  // reverse of the onboarding order, where the minimum comes last.
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 3),
            (std::vector<std::string>{"set_min_size none", "set_resizable false",
                                      "set_maximizable false"}));
}

TEST_F(SigninLayoutTest, KeyboardFocusIsKeptWhereItWas) {
  // The page's input field holds the focus; making the window resizable moves it away.
  app().move_focus("signin", 41);
  // Scripts the shell to move the focus to 99 during set_resizable, so the layout must have noted
  // 41 before its first setting to be able to give it back.
  app().move_focus_on("signin", "set_resizable", 99);
  ASSERT_TRUE(layout("onboarding").ok);
  EXPECT_EQ(signin_focus(), 41u);
  EXPECT_TRUE(signin_did("restore_focus 41"));

  // Clearing the minimum size moves it this time.
  app().clear_records("signin");
  app().move_focus_on("signin", "set_min_size", 7);
  ASSERT_TRUE(layout("welcome").ok);
  EXPECT_EQ(signin_focus(), 41u);
  EXPECT_TRUE(signin_did("restore_focus 41"));

  // Focus that stays put is left alone.
  app().clear_records("signin");
  // No move is scripted for this step, and the test counts on the two earlier ones being used up,
  // although set_resizable and set_min_size both run again.
  ASSERT_TRUE(layout("onboarding").ok);
  EXPECT_EQ(signin_focus(), 41u);
  EXPECT_FALSE(signin_did("restore_focus 41"));

  // Nothing held the focus before: nothing is given it afterwards.
  app().clear_records("signin");
  app().move_focus("signin", 0);
  app().move_focus_on("signin", "set_resizable", 5);
  ASSERT_TRUE(layout("onboarding").ok);
  // Token 0 stands for no holder, so the layout has nothing to restore and 5 keeps the focus.
  EXPECT_EQ(signin_focus(), 5u);
  EXPECT_FALSE(signin_did("restore_focus 0"));
}

TEST_F(SigninLayoutTest, FailedSettingsAreIgnored) {
  use_screen({0, 0, 1024, 600});
  for (const char* operation : {"set_resizable", "set_maximizable", "set_min_size"}) {
    app().fail_operation(operation, "the platform refused", 1);
  }
  app().fail_operation("restore_focus", "the widget is gone", 1);
  app().move_focus("signin", 3);
  // A restore is called for only when a held focus has moved, hence the move from 3 to 4 beside
  // the scripted restore_focus failure.
  app().move_focus_on("signin", "set_maximizable", 4);
  const auto reply = layout("onboarding");
  ASSERT_TRUE(reply.ok) << reply.error;
  // The same size and frame as the 1024 x 600 row of the size test: the failed settings change
  // neither.
  EXPECT_EQ(reply.value, (nlohmann::json{{"width", 942}, {"height", 552}}));
  EXPECT_EQ(app().window("signin").frame, (Rect{35, 24, 954, 552}));
}

TEST_F(SigninLayoutTest, FailuresOfTheWindowWorkAreTheReply) {
  app().set_screens({});
  auto reply = layout("welcome");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, kSigninLayoutNoScreen);
  // Without a screen there is nothing to centre on, so the window must keep the frame it had.
  EXPECT_FALSE(frame_was_set());

  use_screen({0, 0, 1024, 600});
  app().fail_operation("set_frame", "the window cannot take that frame", 1);
  reply = layout("welcome");
  EXPECT_FALSE(reply.ok) << "a frame that was not set is not reported as given";
  EXPECT_EQ(reply.error, "the window cannot take that frame");

  app().fail_operation("post", "the event loop has ended", 1);
  reply = layout("welcome");
  // Checked apart from ok, because a command that went on waiting for work that was never posted
  // would give no answer at all.
  ASSERT_TRUE(reply.answered);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "the event loop has ended");
}

TEST_F(SigninLayoutTest, RefusesToRunOffTheMainThread) {
  auto window = handle().window_by_label("signin");
  ASSERT_TRUE(window.has_value());
  auto [sender, receiver] = shell::oneshot<SigninLayoutResult>();
  std::thread elsewhere([&, sender = std::move(sender)] {
    // Captures are const in a lambda that is not mutable, so the sender is passed on as a copy.
    apply_signin_layout(handle(), *window, SigninLayoutMode::Onboarding, sender);
  });
  elsewhere.join();
  const auto result = wait_for_signin_layout(std::move(receiver));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, kSigninLayoutNotOnMainThread);
  // Lets the loop run anything the call might have posted, so the empty record also shows that no
  // work was queued for later.
  app().run_until_idle();
  EXPECT_TRUE(app().operations("signin").empty()) << "nothing was touched";
}

TEST_F(SigninLayoutTest, AWindowThatIsGoneIsAnError) {
  auto window = handle().window_by_label("signin");
  ASSERT_TRUE(window.has_value());
  // The handle in `window` outlives the window it names, which is the case under test; running the
  // loop until idle lets the destruction finish first.
  ASSERT_TRUE(window->destroy().ok());
  app().run_until_idle();
  auto [sender, receiver] = shell::oneshot<SigninLayoutResult>();
  apply_signin_layout(handle(), *window, SigninLayoutMode::Welcome, std::move(sender));
  const auto result = wait_for_signin_layout(std::move(receiver));
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().text.empty());
  EXPECT_NE(result.error().text, kSigninLayoutFailed) << "the window's own error, not a lost one";
}

TEST(SigninLayoutWait, ASenderGoneUnsentIsLayoutFailed) {
  auto [sender, receiver] = shell::oneshot<SigninLayoutResult>();
  { auto gone = std::move(sender); }
  // The only sender was destroyed in the block above, so the wait must end with an error instead
  // of blocking for a value that cannot come.
  const auto result = wait_for_signin_layout(std::move(receiver));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "layout failed");

  auto [sent, pending] = shell::oneshot<SigninLayoutResult>();
  // The value may arrive before the wait begins or during it, and both orders must deliver it.
  std::thread later([sent = std::move(sent)] { sent.send(Size{460, 640}); });
  const auto got = wait_for_signin_layout(std::move(pending));
  later.join();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), (Size{460, 640}));
}

}  // namespace
}  // namespace pellora::testing
