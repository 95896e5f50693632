#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_context.h"
#include "shell/dialog.h"
#include "shell/events.h"
#include "shell/geometry_store.h"
#include "shell/invocation.h"
#include "shell/menu.h"
#include "shell/result.h"
#include "shell/runtime.h"
#include "shell/window.h"
#include "shell/window_options.h"

namespace shell {

class Backend;
class AppHandle;
class Updater;  // shell/self_update.h

// The platform services an application may attach, in the order it attaches them.
enum class Service { SystemOpener, SelfUpdater, MessageDialogs, WindowGeometryStore };

// The program's handlers.
// IPC: called for every admitted call that is not a module command, on a worker thread of the
// runtime once the call's arguments were read. Returns whether it handled the command (it then
// answers it, now or later); false: the page receives "Command <name> not found".
using InvokeHandler = std::function<bool(Invocation)>;
using MenuEventHandler = std::function<void(const AppHandle&, const std::string& id)>;
// Runs once on the main thread when the loop is ready; an error ends the application.
using SetupHook = std::function<Result<void>(AppHandle)>;
using WindowEventHandler = std::function<void(const AppHandle&, const Window&, WindowEvent&)>;
using RunCallback = std::function<void(const AppHandle&, const RunEvent&)>;

namespace detail {
class AppCore;
struct AppSetup;
struct DelayedState;
}  // namespace detail

// A task waiting on the main loop's clock (AppHandle::run_on_main_after). Copies share it.
class DelayedTask {
 public:
  DelayedTask() = default;
  // Keeps the task from running and releases it now, on the calling thread; nothing when it
  // already ran or was cancelled. Any thread.
  void cancel() const;
  // Whether it still waits: neither run nor cancelled (nor released with the loop).
  [[nodiscard]] bool pending() const;

 private:
  friend class detail::AppCore;
  explicit DelayedTask(std::shared_ptr<detail::DelayedState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::DelayedState> state_;
};

// A cheap, copyable handle to the running application, usable from any thread.
class AppHandle {
 public:
  // --- windows ------------------------------------------------------------------------------
  // window_by_label: the open window with that label, or nothing.
  [[nodiscard]] std::optional<Window> window_by_label(std::string_view label) const;
  // A snapshot of the open windows, in no particular order.
  [[nodiscard]] std::vector<Window> windows() const;
  // new_window_options: the shell's defaults for `label` starting at `url`.
  [[nodiscard]] WindowOptions new_window_options(std::string label, WindowUrl url) const;
  // Makes the window and its web view. The label is taken at once, so a second window with
  // the same label fails with the duplicate-label error. Off the main thread this waits for
  // the main loop, so a command task never calls it on a worker.
  Result<Window> create_window(WindowOptions options) const;

  // --- events to pages ----------------------------------------------------------------------
  // send_event_to_window: to the listeners of the window `label`; nothing when it has none.
  Result<void> send_event_to_window(std::string_view label, std::string event,
                                    nlohmann::json payload) const;
  // To the listeners of every window that listen without a target.
  Result<void> emit_to_all(std::string event, nlohmann::json payload) const;

  // --- menus --------------------------------------------------------------------------------
  // Installs the menu bar (replacing the one before); fails when item ids collide.
  Result<void> install_menu_bar(MenuBar bar) const;
  // mark_windows_menu / mark_help_menu: give `submenu` its role.
  Result<void> mark_windows_menu(Submenu& submenu) const;
  Result<void> mark_help_menu(Submenu& submenu) const;
  // Sets the mark, in the item and (through the main loop) in the menu.
  Result<void> set_menu_checked(const MenuCheckItem& item, bool checked) const;

  // --- dialogs, opener, about ---------------------------------------------------------------
  // show_message_dialog: queued for the main thread; returns at once.
  Result<void> show_message_dialog(MessageDialog dialog) const;
  // ask_message_dialog: waits for the answer (true: the first button). Refuses to run on the
  // main thread.
  Result<bool> ask_message_dialog(MessageDialog dialog) const;
  // Opens `url` with its default application; shows the file at `path` in the file manager.
  Result<void> open_url(std::string_view url) const;
  Result<void> reveal_file(std::string_view path) const;
  // Main thread only.
  Result<void> show_about_panel(const AboutPanel& panel) const;

  // --- appearance ---------------------------------------------------------------------------
  Result<void> set_app_appearance(std::optional<Appearance> appearance) const;

  // --- state --------------------------------------------------------------------------------
  // The managed state of type T; a type that was never managed ends the process.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_of(std::type_index(typeid(T)), typeid(T).name()));
  }

  // --- the loop and the runtime -------------------------------------------------------------
  // post_to_main_thread: on the main thread the task runs at once; elsewhere it is queued
  // behind earlier posts of the same thread. Fails once the loop has ended.
  Result<void> post_to_main_thread(std::function<void()> task) const;
  [[nodiscard]] bool is_main_thread() const;
  // Runs `task` on the main thread once `delay` has passed (the headless backend's clock is
  // virtual: it moves only when a test advances it). Never runs it before returning, even with
  // no delay. Fails once the loop has ended.
  Result<DelayedTask> run_on_main_after(std::chrono::milliseconds delay,
                                        std::function<void()> task) const;
  Runtime& runtime() const;
  // run_command_async.
  Result<void> run_command_async(Task<void> task) const;
  Result<void> run_command_async(std::function<void()> task) const;
  // Ends the application: ExitRequested, geometry saved, Exit, loop ends with `code`.
  void exit(int code) const;
  // Saves like exit, then starts the application anew.
  void restart() const;

  // --- identity -----------------------------------------------------------------------------
  [[nodiscard]] const AppContext& context() const;
  [[nodiscard]] const std::vector<Service>& services() const;
  [[nodiscard]] bool has_service(Service service) const;
  // The self-update service built from the context's "updater" plugin settings and the package
  // version; an error when the service is not attached or a setting is unusable.
  [[nodiscard]] Result<std::shared_ptr<Updater>> updater() const;

 private:
  friend class detail::AppCore;
  friend class App;
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  [[nodiscard]] std::shared_ptr<void> state_of(std::type_index type, const char* name) const;

  std::shared_ptr<detail::AppCore> core_;
};

// A built application. `run` starts the loop and never returns.
class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  [[nodiscard]] AppHandle handle() const;
  // Runs the event loop, calling `callback` for every run event; the process ends from within
  // the loop. A failed setup hook ends the process with "Failed to setup app: <text>".
  [[noreturn]] void run(RunCallback callback);

  // For backends' test drivers: the application's core.
  [[nodiscard]] const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  friend class AppBuilder;
  explicit App(std::shared_ptr<detail::AppCore> core);
  std::shared_ptr<detail::AppCore> core_;
};

// Assembles an application: services in order, managed state, the four handlers, then build.
class AppBuilder {
 public:
  AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  AppBuilder& enable_system_opener();
  AppBuilder& enable_self_updater();
  AppBuilder& enable_message_dialogs();
  AppBuilder& enable_window_geometry_store(GeometryStoreSettings settings);

  // Places `value` in the state store; AppHandle::state<T>() returns it.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    return manage_erased(std::type_index(typeid(T)), std::move(value));
  }

  AppBuilder& on_invoke(InvokeHandler handler);
  AppBuilder& on_menu_event(MenuEventHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHandler handler);

  // The name of the page's bridge global (window.<name>.invoke ...).
  AppBuilder& page_bridge_name(std::string name);
  AppBuilder& runtime_options(RuntimeOptions options);
  // Uses `backend` instead of make_default_backend().
  AppBuilder& backend(std::unique_ptr<Backend> backend);

  // Starts the backend on the calling thread (which becomes the main thread) and the runtime.
  // Fails on an invalid setting or when the backend cannot start.
  Result<App> build(AppContext context);

 private:
  AppBuilder& manage_erased(std::type_index type, std::shared_ptr<void> value);
  std::unique_ptr<detail::AppSetup> setup_;
};

}  // namespace shell
