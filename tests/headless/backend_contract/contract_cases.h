/*
 * Holds a typed test suite that runs the same cases against each backend in ContractFlavours, so
 * that backends agree down to the error texts. The fixture builds an application from a flavour's
 * backend, hands the case's body to the setup hook and lets loop() run until finish() ends it.
 * What a body records is kept in locals of the test, which are captured by reference and compared
 * after the loop. A test that needs the state before or after the loop works on the built
 * application directly.
 */
#pragma once

// The shell's contract, the same for every backend: each case is written once and runs over
// the backends of `ContractFlavours` (a ::testing::Types list the including file declares),
// today the in-memory backend (label headless) and the GTK backend under a display (e2e).
//
// A flavour is a type with
//   static std::unique_ptr<shell::Backend> make_backend();
// Each case builds an application on that backend and runs its real loop: the body runs from
// the setup hook, on the main thread, and ends the loop when it is done.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app/app_core.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/menu.h"
#include "shell/native_window.h"

namespace backend_contract {

using std::chrono::milliseconds;

// The default identifier for cases that do not care about it; the settings-folder case passes its
// own.
inline constexpr const char* kIdentifier = "backend-contract";

// The helpers belong to a base class that depends on the template parameter, so the cases must
// reach them through `this->`.
template <class Flavour>
class BackendContract : public ::testing::Test {
 protected:
  using Body = std::function<void(const shell::AppHandle&)>;

  // The identifier can be replaced because the directory of the geometry store depends on it.
  static shell::AppContext context(std::string identifier = kIdentifier) {
    shell::AppContext context;
    context.config.version = "1.0.0";
    context.config.identifier = std::move(identifier);
    return context;
  }

  // Makes a new backend on each call, so no two applications share one. Message dialogs stay off
  // unless asked for, which DialogsNeedTheirService relies on.
  static shell::AppBuilder builder(bool dialogs = false) {
    shell::AppBuilder builder;
    builder.backend(Flavour::make_backend());
    if (dialogs) {
      builder.enable_message_dialogs();
    }
    return builder;
  }

  static shell::Submenu submenu(std::string label) {
    shell::Submenu submenu;
    submenu.label = std::move(label);
    return submenu;
  }

  static shell::MessageDialog dialog(std::string title, std::string message) {
    shell::MessageDialog dialog;
    dialog.title = std::move(title);
    dialog.message = std::move(message);
    return dialog;
  }

  // Builds the application; `body` runs once the loop is up, which then ends. A body that
  // ends the loop itself later (`ends_itself`) calls finish(); should it fail first or never
  // get there, the loop ends anyway, after a fatal failure at once, else after 10 seconds.
  std::unique_ptr<shell::App> build(shell::AppBuilder builder, Body body, bool ends_itself = false,
                                    std::string identifier = kIdentifier) {
    // The body is moved into the hook and so lives as long as the hook does, but the locals it
    // captures by reference belong to the test and must outlive the loop.
    builder.setup(
        [body = std::move(body), ends_itself](shell::AppHandle app) -> shell::Result<void> {
          body(app);
          // A fatal assertion only returns from the body, so its failure has to be looked up here.
          // Without this, a body that stopped before queuing its own finish() would leave the loop
          // running until the time limit.
          if (!ends_itself || ::testing::Test::HasFatalFailure()) {
            finish(app);
          } else {
            (void)app.run_on_main_after(std::chrono::seconds(10), [app] {
              // Reached only if the loop is still running after the limit. The failure is recorded
              // first, so a stuck case ends as a failed one and does not hang the test run.
              ADD_FAILURE() << "the case did not end its loop";
              finish(app);
            });
          }
          return {};
        });
    auto built = builder.build(context(std::move(identifier)));
    if (!built.ok()) {
      // A failed build is reported here with its text, and the null result tells the caller that
      // there is nothing to run.
      ADD_FAILURE() << built.error().text;
      return nullptr;
    }
    auto app = std::make_unique<shell::App>(std::move(*built));
    app->core()->set_setup_failure_fatal(false);
    return app;
  }

  // Runs the loop until the case ends it.
  static void loop(std::unique_ptr<shell::App>& app) {
    // build() gives null after a failure, and the assertion stops this function before the pointer
    // is used.
    ASSERT_TRUE(app);
    (void)app->core()->run_loop();
  }

  // Only asks the loop to end. It can be called from the hook or from a later task, as both run on
  // the main thread.
  static void finish(const shell::AppHandle& app) { app.exit(0); }

  // An empty page keeps the cases free of any server or network, and the fixed size gives every
  // window a valid starting geometry.
  static shell::WindowOptions window_options(const shell::AppHandle& app, std::string label) {
    shell::WindowOptions options =
        app.new_window_options(std::move(label), shell::WindowUrl::external("about:blank"));
    options.inner_size = {400, 300};
    return options;
  }
};

// ContractFlavours must be declared before this header is included, since the name is looked up
// here.
TYPED_TEST_SUITE(BackendContract, ContractFlavours);

// --- the loop -------------------------------------------------------------------------------

TYPED_TEST(BackendContract, WindowsDialogsTheAboutPanelAndMenusWaitForTheLoop) {
  bool created_in_loop = false;
  auto app = this->build(this->builder(true), [&](const shell::AppHandle& handle) {
    created_in_loop = handle.create_window(this->window_options(handle, "late")).ok();
  });
  ASSERT_TRUE(app);
  // A handle can be had before the loop starts, which lets the calls below be made too early on
  // purpose.
  const auto handle = app->handle();

  auto window = handle.create_window(this->window_options(handle, "early"));
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.error().text, "windows can be made only while the main loop runs");
  // The label must not stay reserved by the failed attempt, or a later window with that name would
  // be refused as a duplicate.
  EXPECT_FALSE(handle.window_by_label("early").has_value()) << "the label is free again";

  auto about = handle.show_about_panel(shell::AboutPanel{});
  ASSERT_FALSE(about.ok());
  EXPECT_EQ(about.error().text, "the about panel can be shown only while the main loop runs");

  // The menu bar itself is valid, so the refusal can only be about the loop.
  shell::MenuBar bar{{this->submenu("File").add(shell::menu_command("new", "New"))}};
  auto installed = handle.install_menu_bar(bar);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().text, "the menu bar can be installed only while the main loop runs");

  // The loop now runs the body, and the same kind of call that failed above must succeed there.
  this->loop(app);
  EXPECT_TRUE(created_in_loop);
}

// The empty body makes build() end the loop straight from the setup hook, so what follows meets a
// loop that has run and ended.
TYPED_TEST(BackendContract, PostsFailOnceTheLoopHasEnded) {
  auto app = this->build(this->builder(), [](const shell::AppHandle&) {});
  this->loop(app);
  const auto handle = app->handle();
  app->core()->shutdown();

  shell::Result<void> posted;
  // Posting from another thread must fail with an error instead of waiting for a loop that will
  // never run the task. The join makes `posted` readable here.
  std::thread other([&] { posted = handle.post_to_main_thread([] {}); });
  other.join();
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error().text, "the main loop has ended");

  // A delay of zero is no exception, and the main thread gets the same error as the other thread
  // did.
  auto delayed = handle.run_on_main_after(milliseconds(0), [] {});
  ASSERT_FALSE(delayed.ok());
  EXPECT_EQ(delayed.error().text, "the main loop has ended");
}

// --- delayed tasks --------------------------------------------------------------------------

TYPED_TEST(BackendContract, DelayedTasksRunOnTheMainThreadInTimeOrder) {
  std::vector<std::string> ran;
  bool all_on_main = true;
  shell::DelayedTask cancelled;
  auto app = this->build(
      this->builder(),
      [&](const shell::AppHandle& handle) {
        // Builds a task that records its name when it runs. The handle is copied into it because
        // the body's own reference is gone by then, while `ran` and `all_on_main` belong to the
        // test and are still there.
        auto note = [&, handle](std::string name) {
          return [&, handle, name] {
            all_on_main = all_on_main && handle.is_main_thread();
            ran.push_back(name);
          };
        };
        // The 60 ms task is queued before the 0 ms one, so the expected order can only come from
        // the delays and not from the order of queuing.
        ASSERT_TRUE(handle.run_on_main_after(milliseconds(60), note("60")).ok());
        ASSERT_TRUE(handle.run_on_main_after(milliseconds(0), note("0")).ok());
        // `note` is copied into the task, as the original is a local of the body and is gone after
        // 20 ms. The inner task is queued at about 20 and is due at about 30, which puts it ahead
        // of the one at 60.
        auto later = handle.run_on_main_after(milliseconds(20), [&, handle, note] {
          note("20")();
          // A task queued by a task runs after it, at its own time.
          (void)handle.run_on_main_after(milliseconds(10), note("20+10"));
        });
        ASSERT_TRUE(later.ok());
        EXPECT_TRUE(later->pending());
        auto dropped = handle.run_on_main_after(milliseconds(40), note("cancelled"));
        ASSERT_TRUE(dropped.ok());
        // Cancels through a copy of the returned task. The copy reports that it is no longer
        // pending, and the missing name in the final list shows that the queued task was stopped
        // too.
        cancelled = *dropped;
        cancelled.cancel();
        EXPECT_FALSE(cancelled.pending());
        EXPECT_TRUE(ran.empty()) << "nothing runs before it was queued, not even without a delay";
        (void)handle.run_on_main_after(milliseconds(100), [&, handle] {
          // Due at 100, later than any other task, so the ones before it have had their turn, and
          // a task that was not really cancelled at 40 would show up in the list.
          ran.push_back("end");
          this->finish(handle);
        });
      },
      /*ends_itself=*/true);
  this->loop(app);
  // Traced by due time: 0, 20, then 20 plus 10, then 60, and "end" at 100.
  EXPECT_EQ(ran, (std::vector<std::string>{"0", "20", "20+10", "60", "end"}));
  EXPECT_TRUE(all_on_main);
}

// Only the queuing happens on the other thread; the task itself must still run on the main one.
TYPED_TEST(BackendContract, DelayedTasksQueuedFromAnotherThreadRunOnTheMainThread) {
  bool on_main = false;
  auto app = this->build(
      this->builder(),
      [&](const shell::AppHandle& handle) {
        // The handle is copied because the task runs after the body has returned.
        std::thread other([&, handle] {
          (void)handle.run_on_main_after(milliseconds(5), [&, handle] {
            on_main = handle.is_main_thread();
            this->finish(handle);
          });
        });
        // Joined inside the body, so the task is certain to be queued before the hook returns.
        other.join();
      },
      /*ends_itself=*/true);
  this->loop(app);
  EXPECT_TRUE(on_main);
}

// --- windows --------------------------------------------------------------------------------

TYPED_TEST(BackendContract, WindowsAreFoundByLabelUntilClosed) {
  std::vector<std::string> events;
  auto builder = this->builder();
  // The handler is registered on the builder, so it is in place before the first window exists.
  builder.on_window_event(
      [&](const shell::AppHandle&, const shell::Window& window, shell::WindowEvent& event) {
        if (event.kind() == shell::WindowEvent::Kind::CloseRequested) {
          events.push_back("close " + window.label());
          if (window.label() == "kept") {
            // Only the window labelled "kept" refuses to close, which gives one case of each
            // outcome.
            event.prevent_close();
          }
        } else if (event.kind() == shell::WindowEvent::Kind::Destroyed) {
          events.push_back("destroyed " + window.label());
        }
      });
  auto app = this->build(std::move(builder), [&](const shell::AppHandle& handle) {
    auto one = handle.create_window(this->window_options(handle, "one"));
    ASSERT_TRUE(one.ok()) << one.error().text;
    // The duplicate label is refused while the first window lives, and the count of 2 below shows
    // that the attempt left nothing behind.
    auto twice = handle.create_window(this->window_options(handle, "one"));
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().text, "a window with the label `one` already exists");
    auto kept = handle.create_window(this->window_options(handle, "kept"));
    ASSERT_TRUE(kept.ok()) << kept.error().text;
    EXPECT_EQ(handle.windows().size(), 2u);

    // close() succeeds even though the handler prevents the closing: the result says that the
    // request was made, not that the window is gone.
    ASSERT_TRUE(kept->close().ok());
    EXPECT_TRUE(handle.window_by_label("kept").has_value()) << "its handler kept it open";
    ASSERT_TRUE(one->close().ok());
    EXPECT_FALSE(handle.window_by_label("one").has_value());
    // `one` still holds the old window, so its operations must report an error rather than act on
    // a window that later takes the same label.
    EXPECT_FALSE(one->show().ok()) << "operations on a closed window fail";
    auto again = handle.create_window(this->window_options(handle, "one"));
    EXPECT_TRUE(again.ok()) << "the label is free once the window is gone";
    // destroy() does not ask the handler, so it removes even the window that refuses to close.
    ASSERT_TRUE(kept->destroy().ok());
    EXPECT_FALSE(handle.window_by_label("kept").has_value());
  });
  this->loop(app);
  // "close kept" appears once, from close(); destroy() adds only "destroyed kept". The second
  // window labelled "one" is still open when the body ends and adds no event here.
  EXPECT_EQ(events, (std::vector<std::string>{"close kept", "close one", "destroyed one",
                                              "destroyed kept"}));
}

// Content views are addressed by their index, so the case tries the web view's own index and the
// first index past the end.
TYPED_TEST(BackendContract, TheWebViewStaysInItsWindow) {
  auto app = this->build(this->builder(), [&](const shell::AppHandle& handle) {
    auto window = handle.create_window(this->window_options(handle, "main"));
    ASSERT_TRUE(window.ok()) << window.error().text;
    // Starts as false so that the check after the call can tell a task that ran from one that was
    // merely accepted.
    bool ran = false;
    ASSERT_TRUE(
        window
            ->run_on_main([&](shell::NativeWindow& native) {
              ran = true;
              const auto before = native.content_views();
              // The size of the list stands for "not found", since no view can have that index.
              std::size_t web_view = before.size();
              for (std::size_t i = 0; i < before.size(); ++i) {
                if (before[i].kind == shell::ContentViewKind::WebView) {
                  web_view = i;
                }
              }
              // A fatal assertion in here leaves only this inner task; the body goes on after it.
              ASSERT_LT(web_view, before.size()) << "a window holds its web view";
              auto removed = native.remove_content_view(web_view);
              ASSERT_FALSE(removed.ok());
              EXPECT_EQ(removed.error().text, "the web view cannot be removed from its window");
              // With n views the valid indexes are 0 to n - 1, so n itself is the nearest one that
              // must be refused.
              auto beyond = native.remove_content_view(before.size());
              ASSERT_FALSE(beyond.ok());
              EXPECT_EQ(beyond.error().text, "no content view at " + std::to_string(before.size()));
              // Both refusals must leave the list as it was, not merely return an error.
              EXPECT_EQ(native.content_views().size(), before.size());
              // A tint box is placed relative to an existing view, so here too the size of the
              // list is out of range and not a way to append.
              auto tint = native.insert_tint_box(shell::TintBox{"tint", shell::Rgba{0, 0, 0, 128}},
                                                 before.size());
              ASSERT_FALSE(tint.ok());
              EXPECT_EQ(tint.error().text, "no content view at " + std::to_string(before.size()));
            })
            .ok());
    EXPECT_TRUE(ran) << "on the main thread the task runs at once";
  });
  this->loop(app);
}

TYPED_TEST(BackendContract, WindowGeometryAndZoomRefuseUnusableValues) {
  // A comparison with NaN is false, so a test such as `width < 1` would let it through; the
  // backends have to reject it explicitly.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto app = this->build(this->builder(), [&](const shell::AppHandle& handle) {
    auto window = handle.create_window(this->window_options(handle, "main"));
    ASSERT_TRUE(window.ok()) << window.error().text;
    struct SizeCase {
      shell::Size size;
      bool ok;
    };
    // Each side is checked on its own: 0 x 300 and 400 x 0 both fail. 1 x 1 is the smallest size
    // accepted.
    for (const auto& c : std::vector<SizeCase>{{{0, 300}, false},
                                               {{400, 0}, false},
                                               {{-5, 10}, false},
                                               {{nan, 10}, false},
                                               {{1, 1}, true},
                                               {{500, 400}, true}}) {
      auto resized = window->resize(c.size);
      EXPECT_EQ(resized.ok(), c.ok) << c.size.width << "x" << c.size.height;
      if (!resized.ok()) {
        EXPECT_EQ(resized.error().text, "a window size must be at least 1 x 1");
      }
    }
    // Zero, negative, NaN and infinite factors are refused. 1.5 comes last, so it is the zoom in
    // force when it is read back below.
    for (const auto& c :
         std::vector<std::pair<double, bool>>{{0.0, false},
                                              {-1.0, false},
                                              {nan, false},
                                              {std::numeric_limits<double>::infinity(), false},
                                              {1.5, true}}) {
      auto zoomed = window->set_zoom(c.first);
      EXPECT_EQ(zoomed.ok(), c.second) << c.first;
      if (!zoomed.ok()) {
        EXPECT_EQ(zoomed.error().text, "a zoom factor must be a positive number");
      }
    }
    (void)window->run_on_main([](shell::NativeWindow& native) {
      // The frame has a valid position and height but a width of 0, so one bad side is enough for
      // a refusal.
      auto framed = native.set_frame(shell::Rect{10, 10, 0, 200}, false);
      ASSERT_FALSE(framed.ok());
      EXPECT_EQ(framed.error().text, "a window frame must be at least 1 x 1");
      EXPECT_TRUE(native.set_frame(shell::Rect{10, 10, 420, 320}, false).ok());
      EXPECT_TRUE(native.screen_visible_frame().ok()) << "a display has a screen";
      EXPECT_TRUE(native.center().ok());
      // Reads the value set through the window handle back from the native window. 1.5 has an
      // exact binary form, so nothing is lost on the way.
      EXPECT_DOUBLE_EQ(native.zoom(), 1.5);
    });
    // Having no history is an error with its own text in each direction, not a call that quietly
    // does nothing.
    auto back = window->go_back();
    ASSERT_FALSE(back.ok()) << "a new window has no earlier page";
    EXPECT_EQ(back.error().text, "there is no earlier page");
    auto forward = window->go_forward();
    ASSERT_FALSE(forward.ok());
    EXPECT_EQ(forward.error().text, "there is no later page");
  });
  this->loop(app);
}

// --- the configuration directory -----------------------------------------------------------

TYPED_TEST(BackendContract, TheSettingsFolderNeedsAUsableIdentifier) {
  // The identifier must serve as a single folder name. An empty one names nothing, "." and ".."
  // mean existing directories, and a slash would split it into several parts.
  for (const std::string identifier : {"", "a/b", ".", "..", "/"}) {
    auto builder = this->builder();
    builder.enable_window_geometry_store(shell::GeometryStoreSettings{});
    auto built = builder.build(this->context(identifier));
    // The quotes keep the empty identifier visible in a failure message.
    ASSERT_FALSE(built.ok()) << "identifier '" << identifier << "'";
    EXPECT_EQ(built.error().text,
              "the window-geometry store has no directory: not a usable application "
              "identifier: " +
                  identifier);
  }
  auto builder = this->builder();
  builder.enable_window_geometry_store(shell::GeometryStoreSettings{});
  // A dot inside a name is fine; only the names made of nothing but dots above are refused.
  // Building is enough for this check, so the loop is not run.
  auto built = builder.build(this->context("backend-contract.settings"));
  EXPECT_TRUE(built.ok()) << built.error().text;
}

// --- menus ----------------------------------------------------------------------------------

TYPED_TEST(BackendContract, MenuMarksNeedAnInstalledCheckItem) {
  auto app = this->build(this->builder(), [&](const shell::AppHandle& handle) {
    // Two check items with different ids: `dark` goes into the menu bar later, `stray` never does.
    shell::MenuCheckItem dark("dark", "Dark", true, false);
    shell::MenuCheckItem stray("stray", "Stray", true, false);
    // Asked before any bar is installed, so the error names the missing bar and not the missing
    // item.
    auto early = handle.set_menu_checked(dark, true);
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().text, "no menu bar is installed");

    // Ids must be unique within the whole bar, because an item is looked up by its id alone.
    shell::MenuBar twice{{this->submenu("File")
                              .add(shell::menu_command("same", "One"))
                              .add(shell::menu_command("same", "Two"))}};
    auto refused = handle.install_menu_bar(twice);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "the menu item id `same` is used twice");

    shell::Submenu view = this->submenu("View");
    view.add(dark).add_separator().add(shell::menu_command("zoom", "Zoom", true, "Cmd+="));
    shell::Submenu window_menu = this->submenu("Window");
    window_menu.add_standard(shell::StandardRole::Minimize);
    // The refused bar above must not get in the way of a valid one.
    ASSERT_TRUE(handle.install_menu_bar(shell::MenuBar{{view, window_menu}}).ok());
    EXPECT_TRUE(handle.mark_windows_menu(window_menu).ok());
    EXPECT_TRUE(handle.set_menu_checked(dark, true).ok());
    // The item held by the test shows the new mark as well, so it can be asked without going
    // through the menu bar.
    EXPECT_TRUE(dark.checked());
    // A bar is installed now, so the error changes from the missing bar to the unknown id.
    auto unknown = handle.set_menu_checked(stray, true);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text, "no check item with id stray is installed");
  });
  this->loop(app);
}

// --- dialogs and the about panel ------------------------------------------------------------

TYPED_TEST(BackendContract, DialogsNeedTheirService) {
  // The builder is made without its dialog option, so the service is missing while the loop itself
  // is running.
  auto app = this->build(this->builder(), [&](const shell::AppHandle& handle) {
    auto shown = handle.show_message_dialog(this->dialog("Title", "Text"));
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().text, "message dialogs are not enabled");
  });
  this->loop(app);
}

// The service is enabled here, so the refusal is about the thread: waiting on the main thread
// would block the loop that has to deliver the answer.
TYPED_TEST(BackendContract, AskingADialogOnTheMainThreadIsRefused) {
  auto app = this->build(this->builder(true), [&](const shell::AppHandle& handle) {
    auto asked = handle.ask_message_dialog(this->dialog("T", "M"));
    ASSERT_FALSE(asked.ok());
    EXPECT_EQ(asked.error().text, "a dialog cannot wait for its answer on the main thread");
  });
  this->loop(app);
}

TYPED_TEST(BackendContract, TheAboutPanelIsForTheMainThread) {
  auto app = this->build(this->builder(), [&](const shell::AppHandle& handle) {
    shell::Result<void> elsewhere;
    // The loop is running during this call, so the error can only concern the thread. The main
    // thread is held in join() meanwhile, so the call must fail at once and not wait for it.
    std::thread other([&] { elsewhere = handle.show_about_panel(shell::AboutPanel{}); });
    other.join();
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(elsewhere.error().text, "not on the main thread");
  });
  this->loop(app);
}

// --- the bridge -----------------------------------------------------------------------------

TYPED_TEST(BackendContract, EventsNeedAWindowAndCallsPassTheAccessCheck) {
  auto app = this->build(this->builder(), [&](const shell::AppHandle& handle) {
    // The label is checked when the event is sent, so a missing window is an error for the sender
    // and not a lost event.
    auto nowhere = handle.send_event_to_window("nowhere", "ping", nlohmann::json::object());
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().text, "no window with the label `nowhere`");
    auto window = handle.create_window(this->window_options(handle, "main"));
    ASSERT_TRUE(window.ok()) << window.error().text;
    EXPECT_TRUE(handle.send_event_to_window("main", "ping", nlohmann::json::object()).ok())
        << "a window without listeners takes the event and does nothing";
    // The payload may be a plain number as well as an object, and the broadcast succeeds even
    // though no page listens.
    EXPECT_TRUE(handle.emit_to_all("ping", 1).ok());
  });
  this->loop(app);
}

}  // namespace backend_contract
