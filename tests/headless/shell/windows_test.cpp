/*
 * Checks the life of windows in the headless app: closing and destroying, labels, appearance,
 * options, navigation, and work sent from other threads. The test's thread is the main thread and
 * drives the loop itself through run_until() or run_until_idle(), so requests from other threads
 * stay queued until it does. Tests that wait for another thread's window operation must therefore
 * run the loop and not block on the future. Closures and tests share their records through shared
 * pointers, or through locals that outlive the calls.
 */
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/oneshot.h"
#include "shell_fixture.h"

namespace {

using shell_test::open_window;

struct Events {
  std::vector<std::string> seen;
};

// Logs close, destroy and theme events in the order they arrive, and refuses to close the window
// labelled "kept". The grant list is empty because these tests make no page calls.
std::unique_ptr<shell::headless::HeadlessApp> app_with_close_rule(std::shared_ptr<Events> events) {
  shell::AppBuilder builder;
  builder.on_window_event(
      [events](const shell::AppHandle&, const shell::Window& window, shell::WindowEvent& event) {
        switch (event.kind()) {
          case shell::WindowEvent::Kind::CloseRequested:
            events->seen.push_back("close " + window.label());
            if (window.label() == "kept") {
              // Stops the destruction that would otherwise follow, so "kept" gets no "destroyed"
              // entry. The window is hidden instead, which the test sees as visible being false.
              event.prevent_close();
              (void)window.hide();
            }
            break;
          case shell::WindowEvent::Kind::Destroyed:
            events->seen.push_back("destroyed " + window.label());
            break;
          case shell::WindowEvent::Kind::ThemeChanged:
            events->seen.push_back(
                std::string("theme ") + window.label() +
                (event.appearance() == shell::Appearance::Dark ? " dark" : " light"));
            break;
          default:
            break;
        }
      });
  return shell_test::launch(std::move(builder), {});
}

TEST(Windows, ACloseRequestThatTheHandlerRefusesLeavesTheWindowOpen) {
  auto events = std::make_shared<Events>();
  auto app = app_with_close_rule(events);
  ASSERT_TRUE(app);
  open_window(*app, "kept");
  // A probe for the lifetime of the navigation handler: the closure owns a copy of held, and watch
  // observes it without owning it.
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  shell::WindowOptions options;
  options.on_navigation = [held](const shell::Window&, const shell::NavigationRequest&) {
    return *held == 1;
  };
  // Leaves the closure as the only owner, so watch expires exactly when the window's handler is
  // destroyed.
  held.reset();
  const shell::Window closing = open_window(*app, "closing", std::move(options));
  EXPECT_FALSE(watch.expired());  // the window keeps its handler's values

  app->request_close("kept");
  app->request_close("closing");
  EXPECT_TRUE(app->has_window("kept"));
  EXPECT_FALSE(app->window("kept").visible);
  EXPECT_FALSE(app->has_window("closing"));
  EXPECT_TRUE(watch.expired());  // released with the window
  EXPECT_EQ(events->seen,
            (std::vector<std::string>{"close kept", "close closing", "destroyed closing"}));
  // The handle of a destroyed window fails; its label is free again.
  EXPECT_FALSE(closing.alive());
  // The old handle stays usable as an object; its operations report failure instead of acting on a
  // window.
  EXPECT_FALSE(closing.show().ok());
  EXPECT_FALSE(app->handle().window_by_label("closing"));
  open_window(*app, "closing");
  EXPECT_TRUE(app->has_window("closing"));
}

TEST(Windows, DestroyBypassesTheCloseRequest) {
  auto events = std::make_shared<Events>();
  auto app = app_with_close_rule(events);
  ASSERT_TRUE(app);
  const auto kept = open_window(*app, "kept");
  // Uses the label whose close request would be refused. The log has "destroyed kept" and no
  // "close kept", so the handler had no chance to prevent it.
  ASSERT_TRUE(kept.destroy().ok());
  EXPECT_FALSE(app->has_window("kept"));
  EXPECT_EQ(events->seen, (std::vector<std::string>{"destroyed kept"}));
}

TEST(Windows, EveryWindowHearsTheSystemAppearanceChange) {
  auto events = std::make_shared<Events>();
  auto app = app_with_close_rule(events);
  ASSERT_TRUE(app);
  open_window(*app, "a");
  open_window(*app, "b");
  app->change_system_appearance(shell::Appearance::Dark);
  // The two windows are told in the order in which they were opened.
  EXPECT_EQ(events->seen, (std::vector<std::string>{"theme a dark", "theme b dark"}));
  EXPECT_EQ(app->handle().window_by_label("a")->appearance().value(), shell::Appearance::Dark);
}

TEST(Windows, ASecondWindowWithTheSameLabelFails) {
  auto app = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(app);
  open_window(*app, "signin");
  // Given a different address on purpose: the last check shows that the failed creation did not
  // navigate the existing window.
  shell::WindowOptions again("signin", shell::WindowUrl::external("https://service.test/login"));
  auto second = app->handle().create_window(std::move(again));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text, "a window with the label `signin` already exists");
  EXPECT_EQ(app->window("signin").url, "app://localhost/index.html");
}

TEST(Windows, OfTwoThreadsCreatingOneLabelExactlyOneSucceeds) {
  auto app = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(app);
  auto handle = app->handle();
  auto create = [handle] {
    return handle
        .create_window(shell::WindowOptions("signin", shell::WindowUrl::app_page("index.html")))
        .ok();
  };
  // The async policy matters. A deferred task would start only at get(), its status would never
  // become ready, and run_until() would not end.
  auto first = std::async(std::launch::async, create);
  auto second = std::async(std::launch::async, create);
  // The creations run on the main loop, which this thread drives.
  app->run_until([&] {
    // Polls with a zero timeout, since a blocking wait would stop the loop that the two creations
    // depend on.
    return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  // Two booleans that differ mean one success and one failure, whichever thread came first.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(app->window_labels(), std::vector<std::string>{"signin"});
}

// Posts 50 numbered steps from one thread, with a script before each odd one, and expects them in
// the order of posting once the loop runs.
TEST(Windows, PostsFromOneThreadKeepTheirOrderWithWindowOperations) {
  auto app = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(app);
  const auto window = open_window(*app, "main");
  auto handle = app->handle();
  auto order = std::make_shared<std::vector<int>>();
  // A failed ASSERT inside the lambda leaves the lambda only, not the test.
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      if (i % 2 == 0) {
        ASSERT_TRUE(handle.post_to_main_thread([order, i] { order->push_back(i); }).ok());
      } else {
        ASSERT_TRUE(window.run_script("step " + std::to_string(i)).ok());
        ASSERT_TRUE(handle.post_to_main_thread([order, i] { order->push_back(i); }).ok());
      }
    }
  });
  poster.join();
  EXPECT_TRUE(order->empty());  // nothing runs until the loop does
  app->run_until_idle();
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) {
    expected[static_cast<std::size_t>(i)] = i;
  }
  EXPECT_EQ(*order, expected);
  const auto scripts = app->scripts("main");
  // The 25 odd steps each ran one script. The check allows more, because the list also contains
  // scripts installed when the window was created.
  ASSERT_GE(scripts.size(), 25u);
  EXPECT_EQ(scripts.back(), "step 49");
}

TEST(Windows, OnTheMainThreadAPostRunsAtOnce) {
  auto app = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(app);
  bool ran = false;
  // The loop is not run between the post and the check, so ran can be true only if the closure was
  // called inside the post itself.
  ASSERT_TRUE(app->handle().post_to_main_thread([&ran] { ran = true; }).ok());
  EXPECT_TRUE(ran);
}

TEST(Windows, AMainThreadTaskForAGoneWindowIsReleasedUnrun) {
  auto app = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(app);
  const auto window = open_window(*app, "main");
  auto [sender, receiver] = shell::oneshot<int>();
  // The sender is moved into the thread, and the thread's copy is replaced by an empty one at the
  // end. The channel's fate then rests with the closure given to run_on_main().
  std::thread requester([&window, sender = std::move(sender)]() mutable {
    ASSERT_TRUE(window.run_on_main([sender](shell::NativeWindow&) { sender.send(1); }).ok());
    ASSERT_TRUE(window.destroy().ok());
    sender = shell::Sender<int>();
  });
  requester.join();
  // The task is queued before the destruction, so it still runs with the window.
  app->run_until_idle();
  ASSERT_TRUE(receiver.try_receive().has_value());

  const auto second = open_window(*app, "second");
  auto [late_sender, late_receiver] = shell::oneshot<int>();
  std::thread late([&second, late_sender = std::move(late_sender)]() mutable {
    // The reverse order of the first half: the destruction is requested before the task. The
    // result of run_on_main() is ignored, since the test looks only at what becomes of the
    // closure's sender.
    ASSERT_TRUE(second.destroy().ok());
    (void)second.run_on_main([late_sender](shell::NativeWindow&) { late_sender.send(1); });
    late_sender = shell::Sender<int>();
  });
  late.join();
  app->run_until_idle();
  auto outcome = late_receiver.try_receive();
  // An empty optional would mean that the channel is still open. A value means it has settled, and
  // the result inside tells a sent number from a closed sender.
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());  // released unrun: the sender closed
  EXPECT_EQ(outcome->error().text, "the sender was dropped without sending");
}

TEST(Windows, QueriesFromAnotherThreadWaitForTheLoop) {
  auto app = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(app);
  shell::WindowOptions hidden;
  hidden.visible = false;
  const auto window = open_window(*app, "main", std::move(hidden));
  // The query needs the main loop for its answer, so it runs on a second thread while this one
  // drives the loop.
  auto visible = std::async(std::launch::async, [window] { return window.is_visible(); });
  app->run_until(
      [&] { return visible.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  auto answer = visible.get();
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(*answer);
}

TEST(Windows, OptionsReachTheBackendAndTheBridgeComesFirst) {
  shell::AppBuilder builder;
  builder.page_bridge_name("sample");
  auto app = shell_test::launch(std::move(builder), {});
  ASSERT_TRUE(app);
  shell::WindowOptions options;
  options.title = "Updating";
  options.inner_size = {440, 190};
  options.centered = true;
  options.theme = shell::Appearance::Dark;
  options.initialization_scripts = {"first()", "second()"};
  open_window(*app, "update", std::move(options));
  const auto snapshot = app->window("update");
  EXPECT_EQ(snapshot.title, "Updating");
  EXPECT_EQ(snapshot.content.width, 440);
  EXPECT_EQ(snapshot.content.height, 190);
  EXPECT_EQ(snapshot.forced_appearance, shell::Appearance::Dark);
  // Centred on the primary screen's visible frame (1440 x 875 at y 25), decorations 28 high.
  EXPECT_EQ(snapshot.frame.x, (1440 - 440) / 2.0);
  EXPECT_EQ(snapshot.frame.y, 25 + (875 - 218) / 2.0);
  const auto scripts = app->scripts("update");
  // The bridge script plus the two from the options, which keep their given order.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[0].find("\"sample\""), std::string::npos);
  EXPECT_EQ(scripts[1], "first()");
  EXPECT_EQ(scripts[2], "second()");
}

TEST(Windows, HandlersSeeTheWindowAndUnparsableAddressesAreRefused) {
  auto app = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(app);
  auto asked = std::make_shared<std::vector<std::string>>();
  shell::WindowOptions options;
  // Logs what it is asked and admits https addresses only. An address missing from the log was
  // therefore decided without it.
  options.on_navigation = [asked](const shell::Window& window,
                                  const shell::NavigationRequest& request) {
    asked->push_back(window.label() + " " + request.url +
                     (request.frame == shell::FrameKind::MainFrame ? " main" : " other"));
    return request.url.starts_with("https://");
  };
  // Changes the event through its reference, which is how the new destination gets back to the
  // caller's download object.
  options.on_download = [](const shell::Window&, shell::DownloadEvent& event) {
    event.destination = "/tmp/renamed.pdf";
    return true;
  };
  open_window(*app, "main", std::move(options));
  EXPECT_TRUE(app->navigate("main", "https://service.test/links", shell::FrameKind::MainFrame));
  EXPECT_FALSE(app->navigate("main", "http://service.test/", shell::FrameKind::Unknown));
  // Refused before the handler is asked: three navigations are tried, but asked holds two entries.
  EXPECT_FALSE(app->navigate("main", "not a url", shell::FrameKind::MainFrame));
  EXPECT_EQ(*asked, (std::vector<std::string>{"main https://service.test/links main",
                                              "main http://service.test/ other"}));
  // The address of the one admitted navigation; the two refused ones left it alone.
  EXPECT_EQ(app->window("main").url, "https://service.test/links");
  shell::DownloadEvent download{shell::DownloadEvent::Kind::Requested, "https://service.test/a",
                                "/tmp/a.pdf", std::nullopt, false};
  EXPECT_TRUE(app->download("main", download));
  EXPECT_EQ(download.destination, "/tmp/renamed.pdf");
}

}  // namespace
