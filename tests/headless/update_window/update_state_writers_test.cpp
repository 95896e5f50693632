/*
 * Checks how a new update state spreads: it is stored at once in the process-wide slot, then sent
 * as an event to the page of "update", and a failure also reshapes that window. Storing does not
 * depend on the rest, so it must hold when the window is missing or a step fails. Delivery and
 * window steps may wait for the main loop, which is why tests call run_until_idle before they look
 * at events or operations. The fixture empties the slot around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "update_window_fixture.h"

namespace pellora::testing {
namespace {

using UpdateStateWritersTest = UpdateWindowTest;

// The order matters: the window gets its new size before it is centered, so that the larger frame
// ends up in the middle. EventComesBeforeTheWindowSteps also cuts this list from the front.
const std::vector<std::string> kFailedSequence = {"resize 460x364", "set_closable true", "center",
                                                  "show", "focus"};

// The payloads the page of "update" received, oldest first.
std::vector<nlohmann::json> payloads(const shell::headless::HeadlessApp& app) {
  std::vector<nlohmann::json> result;
  for (const auto& event : app.events("update")) {
    // An event of another name fails the calling test here, but its payload is still collected.
    EXPECT_EQ(event.event, "update-state");
    result.push_back(event.payload);
  }
  return result;
}

TEST_F(UpdateStateWritersTest, EachStateIsStoredAndSentToThePage) {
  open_window();
  listen();
  const std::vector<UpdateState> states = {
      {"2.4.0", UpdateDownloading{0, std::nullopt}},
      {"2.4.0", UpdateDownloading{1048576, 4194304}},
      {"2.4.0", UpdateInstalling{}},
      {"2.4.0", UpdateRestarting{}},
  };
  std::vector<nlohmann::json> expected;
  for (const auto& state : states) {
    set_update_state(handle(), state.version, state.phase);
    // This is checked before the loop runs, so storing may not be put off to the main loop.
    EXPECT_EQ(stored(), state);
    expected.push_back(update_state_json(state));
  }
  app().run_until_idle();
  EXPECT_EQ(payloads(app()), expected);
  EXPECT_TRUE(app().operations("update").empty()) << "only a failure changes the window";
  EXPECT_FALSE(app().window("update").closable);
}

TEST_F(UpdateStateWritersTest, FailureEnlargesTheWindowAndMakesItClosable) {
  open_window();
  listen();
  // The copy must be taken before the failure, as it is the only record of where the middle of the
  // smaller window was.
  const auto before = app().window("update");
  set_update_state(handle(), "2.4.0", UpdateFailed{"The update could not be verified.", ""});
  app().run_until_idle();
  EXPECT_EQ(app().operations("update"), kFailedSequence);
  const auto after = app().window("update");
  EXPECT_TRUE(after.closable);
  EXPECT_TRUE(after.visible);
  EXPECT_TRUE(after.focused);
  EXPECT_EQ(after.content.width, 460);
  EXPECT_EQ(after.content.height, 364);
  const auto area = before.frame;  // centred before; the larger frame is centred again
  // The content grows from 440x190 to 460x364, so the corner has to move by about 10 and 87 to
  // keep the middle in place. The tolerance of 1 allows for rounding when the sizes are halved.
  EXPECT_NEAR(after.frame.x + after.frame.width / 2, area.x + area.width / 2, 1);
  EXPECT_NEAR(after.frame.y + after.frame.height / 2, area.y + area.height / 2, 1);
  EXPECT_EQ(payloads(app()),
            (std::vector<nlohmann::json>{update_state_json(
                {"2.4.0", UpdateFailed{"The update could not be verified.", ""}})}));
}

// Each step is tried whatever became of the one before. The page that misses the event can still
// ask for the stored state.
TEST_F(UpdateStateWritersTest, WindowFailuresAreIgnoredStepByStep) {
  open_window();
  listen();
  app().fail_operation("resize", "no screen", 1);
  app().fail_operation("center", "no screen", 1);
  app().fail_operation("deliver_event", "page not ready", 1);
  set_update_state(handle(), "2.4.0", failed_state().phase);
  app().run_until_idle();
  EXPECT_EQ(stored(), failed_state());
  EXPECT_EQ(app().operations("update"),
            (std::vector<std::string>{"resize 460x364 (failed)", "set_closable true",
                                      "center (failed)", "show", "focus"}));
  EXPECT_TRUE(app().window("update").closable);
}

// From the updater's thread every step is a post to the main loop, run in posting order. A
// post that fails loses exactly that step, so failing the first one or two tells the order.
TEST_F(UpdateStateWritersTest, EventComesBeforeTheWindowSteps) {
  open_window();
  listen();
  for (int lost = 1; lost <= 2; ++lost) {
    app().clear_records("update");
    app().fail_operation("post", "the loop is busy", lost);
    std::thread updater([&] {
      set_update_state(handle(), "2.4.0", UpdateFailed{"reason " + std::to_string(lost), ""});
    });
    // Joining first makes sure that the posts were tried while the failures were armed;
    // clear_failures then lets the loop work normally.
    updater.join();
    app().clear_failures();
    EXPECT_EQ(lock_update_state()->value().phase,
              (UpdatePhase{UpdateFailed{"reason " + std::to_string(lost), ""}}))
        << "stored whatever the posts did";
    app().run_until_idle();
    EXPECT_TRUE(app().events("update").empty()) << "the first post carried the event";
    // With lost = 1 only the event is missing and all five steps remain. With lost = 2 the resize
    // is gone as well, and the list starts at "set_closable true".
    const std::vector<std::string> rest(kFailedSequence.begin() + (lost - 1),
                                        kFailedSequence.end());
    EXPECT_EQ(app().operations("update"), rest) << lost;
  }
}

// A state does not open the window by itself; that is left to open_update_window.
TEST_F(UpdateStateWritersTest, WithoutTheWindowTheStateIsStillStored) {
  set_update_state(handle(), "2.4.0", failed_state().phase);
  app().run_until_idle();
  EXPECT_EQ(stored(), failed_state());
  EXPECT_FALSE(app().has_window("update"));
}

TEST_F(UpdateStateWritersTest, PhaseKeepsTheStoredVersionOrStartsEmpty) {
  open_window();
  listen();
  // The slot is empty here, so there is no version to keep and the phase is stored with an empty
  // one.
  set_update_phase(handle(), UpdateDownloading{10, 20});
  EXPECT_EQ(stored(), (UpdateState{"", UpdateDownloading{10, 20}}));

  set_update_state(handle(), "2.4.0", UpdateDownloading{0, std::nullopt});
  set_update_phase(handle(), UpdateInstalling{});
  EXPECT_EQ(stored(), (UpdateState{"2.4.0", UpdateInstalling{}}));
  app().run_until_idle();

  const auto sent = payloads(app());
  // One event for each of the three calls, in order; the last carries the version that the second
  // call stored.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["version"], "");
  EXPECT_EQ(sent[2], update_state_json({"2.4.0", UpdateInstalling{}}));
}

TEST_F(UpdateStateWritersTest, OnlyTheUpdateWindowHearsTheStates) {
  open_window();
  const auto reply = app().call("main", shell::app_page_url("index.html"), "plugin:event|listen",
                                {{"event", "update-state"}, {"handler", 3}});
  // The main window must really be listening, otherwise the empty list of events below would prove
  // nothing.
  ASSERT_TRUE(reply.ok) << reply.error;
  set_update_state(handle(), "2.4.0", UpdateInstalling{});
  app().run_until_idle();
  EXPECT_TRUE(app().events("main").empty());
}

}  // namespace
}  // namespace pellora::testing
