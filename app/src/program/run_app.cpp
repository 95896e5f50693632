/*
 * Registers the application's services, state and handlers on a builder, builds the context on a
 * separate thread, then brings the two together and enters the event loop. make_app_builder starts
 * nothing itself: setup_app and the other handlers are only handed over, to be called later by the
 * shell. A context thread that cannot start, a context that was not built or a failed application
 * build ends in shell::fatal.
 */
#include "program/run_app.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "commands/command_table.h"
#include "context/pellora_context.h"
#include "pellora/build_config.h"
#include "program/menu_routing.h"
#include "program/startup.h"
#include "shell/app.h"
#include "shell/startup_trace.h"
#include "shell/threads.h"
#include "updates/update_checks.h"
#include "windows/app_state.h"
#include "windows/window_events.h"

namespace pellora {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;  // 8 MiB

// Builds the application context on a thread of its own with an explicit 8 MiB stack.
shell::AppContext build_context_on_own_thread() {
  // Both threads own the slot: the lambda's copy keeps it alive for the worker, and this one lets
  // the result be read afterwards.
  auto slot = std::make_shared<AppContextSlot>();
  auto thread = shell::start_thread({.name = "pellora-context", .stack_size = kContextThreadStack},
                                    [pages = builtin_page_table(), share = slot]() mutable {
                                      app_context_thread_main(std::move(pages), std::move(share));
                                    });
  if (!thread) {
    shell::fatal("unable to create thread with 8MiB stack: " + thread.error().text);
  }
  // The join has to come before slot->context is read; it is what makes the worker's write visible
  // here, as no lock is taken.
  thread->join();
  if (!slot->context) {
    shell::fatal("the application context was not built");
  }
  return std::move(*slot->context);
}

}  // namespace

shell::AppBuilder make_app_builder() {
  shell::AppBuilder builder;
  builder.enable_system_opener();
  builder.enable_self_updater();
  builder.enable_message_dialogs();
  builder.enable_window_geometry_store(shell::GeometryStoreSettings{
      .deny_list = {"signin"},
      .properties = shell::GeometryProperty::Size | shell::GeometryProperty::Position |
                    shell::GeometryProperty::Maximized | shell::GeometryProperty::Fullscreen,
      .file_name = ".window-state.json",
  });
  // These objects are later fetched by type, as update_checks does with UpdateChecks, so they must
  // be placed before a handler or setup_app can ask for them.
  builder.manage(std::make_shared<AppState>());
  builder.manage(std::make_shared<UpdateChecks>());

  builder.page_bridge_name("pellora");
  builder.on_invoke([](shell::Invocation invocation) {
    // The handle is taken first because the order of argument evaluation is unspecified, and the
    // invocation could otherwise be moved from before app() is called.
    const shell::AppHandle app = invocation.app();
    return dispatch_command(app, std::move(invocation));
  });
  builder.on_menu_event(handle_menu_event);
  builder.setup(setup_app);
  builder.on_window_event(handle_window_event);
  return builder;
}

void run_app() {
  // Test builds can tell where start-up time goes (the start-up benchmark asks for it).
  if (build::kTestBuild && std::getenv("PELLORA_STARTUP_TRACE") != nullptr) {
    shell::enable_startup_trace();
  }
  shell::startup_mark("run_app");
  shell::AppBuilder builder = make_app_builder();
  auto context = build_context_on_own_thread();
  shell::startup_mark("context built");
  auto app = builder.build(std::move(context));
  if (!app) {
    shell::fatal("error while building Pellora: " + app.error().text);
  }
  shell::startup_mark("application built");
  app->run(handle_run_event);
}

}  // namespace pellora
