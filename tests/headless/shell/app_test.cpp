/*
 * Exercises the application-wide parts of the shell on the headless platform: managed state, setup
 * and run events, exit, the window geometry store, dialogs, menus and the system opener. A test
 * configures an AppBuilder, launches it, acts through the AppHandle and reads what the headless
 * application recorded. Calls made through std::async come from another thread, and their effects
 * on the application may need the main loop to run before they can be seen. Services such as
 * dialogs and the opener work only when the builder has enabled them.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/geometry_store.h"
#include "shell_fixture.h"

namespace {

using shell_test::open_window;

struct Counter {
  int value = 0;
};

TEST(App, ManagedStateIsSharedAndMissingStateEndsTheProcess) {
  shell::AppBuilder builder;
  // Starts at 41, so that reading 42 through a second lookup shows that both lookups reach the
  // same object and not a copy.
  builder.manage(std::make_shared<Counter>(Counter{41}));
  auto app = shell_test::launch(std::move(builder), {});
  ASSERT_TRUE(app);
  app->handle().state<Counter>()->value += 1;
  EXPECT_EQ(app->handle().state<Counter>()->value, 42);
  // A death test runs the statement in a child process, so the application here lives on. State is
  // looked up by type, and no string was given to the builder.
  EXPECT_DEATH((void)app->handle().state<std::string>(), "no managed state of type");
}

TEST(App, SetupRunsBeforeReadyAndItsFailureIsReported) {
  auto order = std::make_shared<std::vector<std::string>>();
  shell::AppBuilder builder;
  builder.setup([order](shell::AppHandle app) -> shell::Result<void> {
    order->push_back(app.is_main_thread() ? "setup on main" : "setup elsewhere");
    return {};
  });
  auto app = shell_test::launch(std::move(builder), {}, {},
                                [order](const shell::AppHandle&, const shell::RunEvent& event) {
                                  if (event.kind == shell::RunEvent::Kind::Ready) {
                                    order->push_back("ready");
                                  }
                                });
  ASSERT_TRUE(app);
  EXPECT_EQ(*order, (std::vector<std::string>{"setup on main", "ready"}));

  shell::AppBuilder failing;
  failing.setup([](shell::AppHandle) -> shell::Result<void> { return shell::Error{"no menu"}; });
  // Launched directly rather than through the helper, because the failed Result and its text are
  // what is being examined.
  auto failed = shell::headless::HeadlessApp::launch(std::move(failing), shell::AppContext{});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "no menu");
}

TEST(App, ExitReportsExitRequestedThenExitAndEndsTheLoop) {
  auto order = std::make_shared<std::vector<std::string>>();
  auto app = shell_test::launch(
      shell::AppBuilder(), {}, {}, [order](const shell::AppHandle&, const shell::RunEvent& event) {
        if (event.kind == shell::RunEvent::Kind::ExitRequested) {
          order->push_back("exit requested " + std::to_string(event.exit_code));
        } else if (event.kind == shell::RunEvent::Kind::Exit) {
          order->push_back("exit " + std::to_string(event.exit_code));
        }
      });
  ASSERT_TRUE(app);
  // The get blocks the main thread until the worker is done, so exit must return without waiting
  // for the loop. The loop then carries out the request.
  std::async(std::launch::async, [handle = app->handle()] { handle.exit(3); }).get();
  app->run_until_idle();
  EXPECT_TRUE(app->exited());
  EXPECT_EQ(app->exit_code(), 3);
  EXPECT_EQ(*order, (std::vector<std::string>{"exit requested 3", "exit 3"}));
  EXPECT_FALSE(app->handle().post_to_main_thread([] {}).ok() && !app->handle().is_main_thread());
  // Posted from a worker after the loop has ended. The call must report the failure, since nothing
  // would run the task any more.
  auto late = std::async(std::launch::async, [handle = app->handle()] {
                return handle.post_to_main_thread([] {}).ok();
              }).get();
  EXPECT_FALSE(late);
}

TEST(App, TheGeometryStoreRestoresAtCreationAndSavesOnExit) {
  const auto directory = std::filesystem::temp_directory_path() / "shell-geometry-round-trip";
  // The directory has a fixed name, so leftovers of an interrupted run are removed before they can
  // be restored as stored geometry.
  std::filesystem::remove_all(directory);
  shell::GeometryStoreSettings settings;
  settings.deny_list = {"signin"};
  settings.properties = shell::GeometryProperty::Size | shell::GeometryProperty::Position |
                        shell::GeometryProperty::Maximized | shell::GeometryProperty::Fullscreen;
  shell::headless::HeadlessOptions options;
  options.config_directory = directory.string();
  {
    // The scope ends the first application before the second is launched. They share only the
    // settings and the configuration directory, so whatever the second restores has come through
    // the file.
    shell::AppBuilder builder;
    builder.enable_window_geometry_store(settings);
    auto app = shell_test::launch(std::move(builder), {}, options);
    ASSERT_TRUE(app);
    const auto main = open_window(*app, "main");
    const auto signin = open_window(*app, "signin");
    ASSERT_TRUE(main.resize({1000, 700}).ok());
    ASSERT_TRUE(signin.resize({300, 300}).ok());
    // Quitting is what writes the geometry; the file is looked for after the exit.
    app->request_quit();
    ASSERT_TRUE(app->exited());
  }
  ASSERT_TRUE(std::filesystem::exists(directory / ".window-state.json"));
  {
    shell::AppBuilder builder;
    builder.enable_window_geometry_store(settings);
    auto app = shell_test::launch(std::move(builder), {}, options);
    ASSERT_TRUE(app);
    shell::WindowOptions centred;
    // Differs from the stored 1000 by 700, so the size found afterwards tells which of the two was
    // used. Main must come back at 1000 by 700, while signin, which is on the deny list, keeps
    // 1280.
    centred.inner_size = {1280, 820};
    centred.centered = true;
    open_window(*app, "main", centred);
    open_window(*app, "signin", centred);
    EXPECT_EQ(app->window("main").content.width, 1000);
    EXPECT_EQ(app->window("main").content.height, 700);
    EXPECT_EQ(app->window("main").frame.x, 0);             // the stored position wins over centring
    EXPECT_EQ(app->window("signin").content.width, 1280);  // denied: never restored
  }
  std::filesystem::remove_all(directory);
}

// A window off screen at exit: one never shown leaves the stored geometry alone; a hidden one
// stores the geometry it had when it was hidden, whatever happened to it afterwards.
TEST(App, TheGeometryStoreKeepsWhatAWindowOffScreenLastHad) {
  const auto directory = std::filesystem::temp_directory_path() / "shell-geometry-off-screen";
  std::filesystem::remove_all(directory);
  shell::GeometryStoreSettings settings;
  settings.properties = shell::GeometryProperty::Size | shell::GeometryProperty::Position;
  shell::headless::HeadlessOptions options;
  options.config_directory = directory.string();
  // One complete run of an application on the shared directory: launch, act, quit. The assertions
  // are fatal only to the lambda, so a failed session returns early and the test itself continues.
  auto session = [&](const std::function<void(shell::headless::HeadlessApp&)>& body) {
    shell::AppBuilder builder;
    builder.enable_window_geometry_store(settings);
    auto app = shell_test::launch(std::move(builder), {}, options);
    ASSERT_TRUE(app);
    body(*app);
    app->request_quit();
    ASSERT_TRUE(app->exited());
  };
  // Reads back what the last session wrote. A file that does not parse is recorded as a failure
  // and gives an empty map, so the error is never dereferenced.
  auto stored = [&] {
    std::ifstream in(directory / ".window-state.json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = shell::parse_geometry(text.str());
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? *parsed : shell::GeometryMap{};
  };
  shell::WindowOptions hidden;
  hidden.visible = false;

  session([](shell::headless::HeadlessApp& app) {
    ASSERT_TRUE(open_window(app, "main").resize({1000, 700}).ok());
  });
  const shell::GeometryMap first = stored();
  // This first geometry is the baseline for the next session, so its size is settled before
  // anything is compared with it.
  ASSERT_EQ(first.at("main").size, (shell::Size{1000, 700}));

  session([&](shell::headless::HeadlessApp& app) {
    const auto main = open_window(app, "main", hidden);
    // The window was created hidden and is never shown, so its 300 by 200 must not replace the
    // stored 1000 by 700.
    ASSERT_TRUE(main.resize({300, 200}).ok());  // never on screen
  });
  // Compares the whole map, so a changed position or an added window would show as well.
  EXPECT_EQ(stored(), first);

  session([&](shell::headless::HeadlessApp& app) {
    const auto main = open_window(app, "main", hidden);
    ASSERT_TRUE(main.show().ok());
    ASSERT_TRUE(main.resize({900, 600}).ok());
    // Lets the loop handle the new size while the window is on screen. Hiding then fixes 900 by
    // 600 as the geometry to store, and the later 400 by 400 is ignored.
    app.run_until_idle();
    ASSERT_TRUE(main.hide().ok());
    ASSERT_TRUE(main.resize({400, 400}).ok());  // after it was hidden
    app.run_until_idle();
  });
  EXPECT_EQ(stored().at("main").size, (shell::Size{900, 600}));
  std::filesystem::remove_all(directory);
}

TEST(App, DialogsAskOffTheMainThreadAndRefuseToWaitOnIt) {
  shell::AppBuilder builder;
  builder.enable_message_dialogs();
  auto app = shell_test::launch(std::move(builder), {});
  ASSERT_TRUE(app);
  const auto parent = open_window(*app, "main");
  auto handle = app->handle();
  shell::MessageDialog question{"Update available", "Install now?", shell::MessageKind::Info,
                                std::make_pair(std::string("Update"), std::string("Later")),
                                parent};
  // Called on the main thread, which would have to run the loop for the answer to arrive. The call
  // refuses at once instead of blocking for good.
  auto on_main = handle.ask_message_dialog(question);
  ASSERT_FALSE(on_main.ok());
  EXPECT_EQ(on_main.error().text, "a dialog cannot wait for its answer on the main thread");

  app->queue_dialog_answer(false);
  // The worker waits inside the dialog call while this thread runs the loop below until the future
  // is ready. Calling get first would stop the loop that the answer depends on.
  auto answer = std::async(std::launch::async, [&] { return handle.ask_message_dialog(question); });
  app->run_until(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  auto chosen = answer.get();
  ASSERT_TRUE(chosen.ok());
  EXPECT_FALSE(*chosen);  // "Later"
  // Showing does not wait for an answer, so it is allowed on the main thread.
  ASSERT_TRUE(handle.show_message_dialog({"Done", "", shell::MessageKind::Warning, {}, {}}).ok());
  const auto dialogs = app->dialogs();
  // The question refused on the main thread was never opened and is not counted.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].parent_label, "main");
  // The answer is an optional: here it holds false, the user's choice, while the second dialog's
  // is empty because nobody has answered it.
  EXPECT_EQ(dialogs[0].answer, false);
  EXPECT_EQ(dialogs[1].dialog.title, "Done");
  EXPECT_FALSE(dialogs[1].answer);  // shown without waiting: still open

  auto without = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(without);
  // The builder did not enable message dialogs here, so the same question that worked above is
  // refused.
  EXPECT_FALSE(without->handle().show_message_dialog(question).ok());
}

TEST(App, MenusInstallMarkAndCheck) {
  auto app = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(app);
  auto handle = app->handle();
  const shell::MenuCheckItem light("theme-light", "Light", true, false);
  shell::Submenu view{"View", true, {}, shell::MenuRole::None};
  view.add(light).add(shell::menu_command("reload", "Reload", true, "Cmd+R"));
  shell::Submenu window_menu{"Window", true, {}, shell::MenuRole::None};
  // Marking sets the role on the submenu passed in, so it is done before the menu is placed in the
  // bar that is installed.
  ASSERT_TRUE(handle.mark_windows_menu(window_menu).ok());
  EXPECT_EQ(window_menu.role, shell::MenuRole::Window);
  // Set up after the Window marking so that the Help marking is the one to fail. A failed marking
  // must leave the role as it was.
  app->fail_operation("mark_menu", "cannot mark", 1);
  shell::Submenu help{"Help", true, {}, shell::MenuRole::None};
  EXPECT_FALSE(handle.mark_help_menu(help).ok());
  EXPECT_EQ(help.role, shell::MenuRole::None);

  shell::Submenu duplicate{"Other", true, {}, shell::MenuRole::None};
  // The same id as in the View menu. Ids must be unique across the whole bar, not just within one
  // menu, since a chosen item is reported by its id alone.
  duplicate.add(shell::menu_command("reload", "Again"));
  auto refused = handle.install_menu_bar(shell::MenuBar{{view, duplicate}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "the menu item id `reload` is used twice");

  // View is installed again with the same "reload" id, so a refused bar must not leave its ids
  // taken.
  ASSERT_TRUE(handle.install_menu_bar(shell::MenuBar{{view, window_menu}}).ok());
  // Set from a worker, which separates the two marks: the shared item changes during the call, the
  // native one only when the main loop runs.
  std::async(std::launch::async, [&] { (void)handle.set_menu_checked(light, true); }).get();
  EXPECT_TRUE(light.checked());                    // the item's own mark at once
  EXPECT_FALSE(app->menu_checked("theme-light"));  // the native one through the loop
  app->run_until_idle();
  EXPECT_EQ(app->menu_checked("theme-light"), true);
}

TEST(App, MenuEventsReachTheOneHandlerOnTheMainThread) {
  auto seen = std::make_shared<std::vector<std::string>>();
  shell::AppBuilder builder;
  builder.on_menu_event([seen](const shell::AppHandle& app, const std::string& id) {
    seen->push_back(id + (app.is_main_thread() ? " main" : " other"));
  });
  auto app = shell_test::launch(std::move(builder), {});
  ASSERT_TRUE(app);
  app->choose_menu_item("new-link");
  // No loop run is needed in between: the handler has been called by the time the choice returns.
  EXPECT_EQ(*seen, std::vector<std::string>{"new-link main"});
}

TEST(App, TheOpenerRecordsAndFailsOnlyWhenAttached) {
  shell::AppBuilder builder;
  builder.enable_system_opener().enable_message_dialogs();
  auto app = shell_test::launch(std::move(builder), {});
  ASSERT_TRUE(app);
  // The services are listed in the order in which the builder enabled them.
  EXPECT_EQ(
      app->handle().services(),
      (std::vector<shell::Service>{shell::Service::SystemOpener, shell::Service::MessageDialogs}));
  ASSERT_TRUE(app->handle().open_url("https://example.test/").ok());
  app->fail_operation("open_url", "no handler", 1);
  auto failed = app->handle().open_url("mailto:a@example.test");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "no handler");
  // The failed address is not recorded, so the list holds just the first one.
  EXPECT_EQ(app->opened_urls(), std::vector<std::string>{"https://example.test/"});

  auto bare = shell_test::launch(shell::AppBuilder(), {});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->handle().open_url("https://example.test/").ok());
}

}  // namespace
