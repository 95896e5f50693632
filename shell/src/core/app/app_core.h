#pragma once

// The application's portable core, shared by both backends. Internal to the shell: backends
// and their test drivers include it; the program uses shell/app.h.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/command_access.h"
#include "shell/geometry_store.h"
#include "shell/oneshot.h"

namespace shell::detail {

// A page's listener for one event.
struct Listener {
  std::uint64_t handler = 0;
  std::string event;
  std::optional<std::string> target;  // the label whose events it wants; none: its own window
};

// The commands the page of one window may call (see access_check.cpp). The tables never
// change once the program runs, and with origin-only tables every page of one origin gets the
// same answers; so the admitted set is resolved once when the window's page moves to another
// origin (another document, when the tables look at more of the URL) and each call is
// answered by a lookup in it. Belongs to the main thread, where pages' calls arrive.
class AdmissionMemo {
 public:
  Result<void> check(const AppContext& context, std::string_view key, std::string_view window_label,
                     std::string_view document_url);

 private:
  std::string document_url_;  // the document the set was last asked for
  std::string scope_;         // what of that document decided the set
  std::optional<AdmittedCommands> admitted_;
};

// One window as the core knows it. `native` and `options` belong to the main thread;
// `listeners` are guarded by the core's mutex.
struct WindowRecord {
  WindowRecord(WindowId window_id, std::string window_label)
      : id(window_id), label(std::make_shared<const std::string>(std::move(window_label))) {}

  const WindowId id;
  const std::shared_ptr<const std::string> label;
  std::unique_ptr<NativeWindow> native;
  WindowOptions options;
  std::vector<Listener> listeners;
  AdmissionMemo admission;  // main thread
  std::atomic<bool> ready{false};
  std::atomic<bool> gone{false};
};

// What the builder collected.
struct AppSetup {
  std::vector<Service> services;
  std::optional<GeometryStoreSettings> geometry;
  std::map<std::type_index, std::shared_ptr<void>> states;
  InvokeHandler invoke;
  MenuEventHandler menu_event;
  SetupHook setup;
  WindowEventHandler window_event;
  std::string bridge_name = "shell";
  RuntimeOptions runtime;
  std::unique_ptr<Backend> backend;
};

// Sets the stored mark of a check item (the native mark is the backend's).
struct MenuCheckAccess {
  static void set(const MenuCheckItem& item, bool checked) { item.state_->checked.store(checked); }
};

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(AppSetup setup, AppContext context);
  ~AppCore() override;

  // Starts the backend (on the calling thread, which becomes the main thread), the runtime
  // and the geometry store.
  Result<void> start();
  void set_run_callback(RunCallback callback);
  // Whether a failing setup hook ends the process (the real program) or is kept for
  // `setup_error` (test drivers).
  void set_setup_failure_fatal(bool fatal_on_failure);
  [[nodiscard]] const std::optional<Error>& setup_error() const { return setup_error_; }
  // Runs the backend's loop; returns its exit code.
  int run_loop();
  // Stops everything: the loop's queue, the windows (and their handlers), the runtime, the
  // state. Idempotent; called on the main thread.
  void shutdown();
  [[nodiscard]] bool exiting() const { return exiting_.load(); }
  // Whether the main loop runs (it reported it is up and the shell has not shut down).
  [[nodiscard]] bool loop_running() const { return loop_running_.load(); }

  Backend& backend() { return *backend_; }
  Runtime& runtime() { return *runtime_; }
  const AppContext& context() const { return context_; }
  const std::vector<Service>& services() const { return services_; }
  bool has_service(Service service) const;
  AppHandle handle() { return AppHandle(shared_from_this()); }
  // The application of a window handle; the process ends when it is gone (an invocation only
  // exists while its application runs).
  static AppHandle app_of(const Window& window);
  const std::string& bridge_name() const { return bridge_name_; }
  GeometryStore* geometry_store() { return geometry_store_ ? &*geometry_store_ : nullptr; }

  // --- the main loop ------------------------------------------------------------------------
  bool is_main_thread() const { return backend_->is_main_thread(); }
  // Runs at once on the main thread, else queues.
  Result<void> post_to_main(std::function<void()> task);
  // Queues `task` on the main loop's clock (delayed_task.cpp).
  Result<DelayedTask> run_on_main_after(std::chrono::milliseconds delay,
                                        std::function<void()> task);
  // Runs `work` on the main thread and hands back its result (waiting when called elsewhere).
  template <class T>
  Result<T> on_main_sync(std::function<Result<T>()> work);

  // --- windows ------------------------------------------------------------------------------
  std::optional<Window> window_by_label(std::string_view label);
  std::vector<Window> windows();
  Result<Window> create_window(WindowOptions options);
  std::shared_ptr<WindowRecord> record_by_id(WindowId id);
  Window window_of(const std::shared_ptr<WindowRecord>& record);
  // A window operation: at once on the main thread, queued elsewhere.
  Result<void> window_op(const std::weak_ptr<WindowRecord>& record,
                         std::function<Result<void>(NativeWindow&)> op);
  // A query, waiting for the main loop when called elsewhere.
  template <class T>
  Result<T> window_query(const std::weak_ptr<WindowRecord>& record,
                         std::function<Result<T>(NativeWindow&)> query);
  Result<void> destroy_window(const std::weak_ptr<WindowRecord>& record);
  Result<void> close_window(const std::weak_ptr<WindowRecord>& record);
  Result<void> run_on_main_with_window(const std::weak_ptr<WindowRecord>& record,
                                       std::function<void(NativeWindow&)> task);

  // --- events to pages ----------------------------------------------------------------------
  Result<void> send_event_to_window(std::string_view label, const std::string& event,
                                    const nlohmann::json& payload);
  Result<void> emit_to_all(const std::string& event, const nlohmann::json& payload);

  // --- menus, dialogs, opener ---------------------------------------------------------------
  Result<void> install_menu_bar(MenuBar bar);
  Result<void> mark_menu(Submenu& submenu, MenuRole role);
  Result<void> set_menu_checked(const MenuCheckItem& item, bool checked);
  Result<void> show_message_dialog(MessageDialog dialog);
  Result<bool> ask_message_dialog(MessageDialog dialog);
  Result<void> open_url(std::string_view url);
  Result<void> reveal_file(std::string_view path);
  Result<void> show_about_panel(const AboutPanel& panel);
  Result<void> set_app_appearance(std::optional<Appearance> appearance);

  // --- the application ----------------------------------------------------------------------
  std::shared_ptr<void> state_of(std::type_index type, const char* name);
  void request_exit(int code);
  void request_restart();

  // --- BackendHost --------------------------------------------------------------------------
  void loop_ready() override;
  void page_call(WindowId id, PageCall call, std::unique_ptr<ReplySink> sink) override;
  bool navigation_requested(WindowId id, const NavigationRequest& request) override;
  void new_window_requested(WindowId id, const NewWindowRequest& request) override;
  void page_load(WindowId id, const PageLoadEvent& event) override;
  bool download(WindowId id, DownloadEvent& event) override;
  void close_requested(WindowId id) override;
  void window_gone(WindowId id) override;
  void system_appearance_changed(WindowId id, Appearance appearance) override;
  void focus_changed(WindowId id, bool focused) override;
  void menu_activated(std::string_view id) override;
  void reopen_requested() override;
  void exit_requested(int code) override;
  PageResponse read_app_page(std::string_view path) override;

 private:
  Result<Window> create_on_main(const std::shared_ptr<WindowRecord>& record, WindowOptions options);
  void unregister(const std::shared_ptr<WindowRecord>& record);
  void destroy_on_main(const std::shared_ptr<WindowRecord>& record);
  void close_on_main(const std::shared_ptr<WindowRecord>& record);
  void window_event(const std::shared_ptr<WindowRecord>& record, WindowEvent& event);
  void run_event(const RunEvent& event);
  void save_geometry();
  void end_loop(int code, bool restart);
  // Module commands ("plugin:<module>|<command>"), served here.
  void module_command(const std::shared_ptr<WindowRecord>& record, const std::string& command,
                      const Payload& payload, std::unique_ptr<ReplySink> sink);
  // Worker thread: reads the arguments of a call the access check admitted and hands it on.
  void admitted_call(const std::shared_ptr<WindowRecord>& record, std::string command,
                     std::string document_url, SentArguments sent, std::unique_ptr<ReplySink> sink);
  // Worker thread: starts a task for each admitted call waiting in `admitted_`, in arrival
  // order, until none waits.
  void hand_off_admitted();
  std::vector<std::shared_ptr<WindowRecord>> live_records();
  // Main thread: the native window of a dialog's parent, when it still exists.
  NativeWindow* native_parent(const MessageDialog& dialog);
  // Main thread: the native mark of an installed check item.
  Result<void> set_native_mark(const std::string& id, bool checked);

  AppContext context_;
  std::vector<Service> services_;
  std::optional<GeometryStoreSettings> geometry_settings_;
  std::optional<GeometryStore> geometry_store_;
  InvokeHandler invoke_;
  MenuEventHandler menu_event_;
  SetupHook setup_;
  WindowEventHandler window_event_;
  RunCallback run_callback_;
  std::string bridge_name_;
  RuntimeOptions runtime_options_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Runtime> runtime_;

  // Calls the access check admitted, waiting for a worker to start their tasks.
  struct AdmittedCall {
    std::shared_ptr<WindowRecord> record;
    std::string command;
    std::string document_url;
    SentArguments sent;
    std::unique_ptr<ReplySink> sink;
  };
  std::mutex admitted_lock_;
  std::vector<AdmittedCall> admitted_;
  bool handoff_scheduled_ = false;
  mutable std::mutex mutex_;  // the registry, the listeners, the state store
  std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> by_label_;
  std::map<WindowId, std::shared_ptr<WindowRecord>> by_id_;
  WindowId next_id_ = 1;
  std::map<std::type_index, std::shared_ptr<void>> states_;

  bool setup_failure_fatal_ = true;
  std::optional<Error> setup_error_;
  bool ready_seen_ = false;
  // From the moment the loop reports it is up until the shell shuts down: windows, dialogs, the
  // about panel and the menu bar need it, whatever the backend.
  std::atomic<bool> loop_running_{false};
  // The ids of the check items of the installed menu bar (main thread); none: no bar yet.
  std::optional<std::set<std::string>> installed_check_ids_;
  std::atomic<bool> exiting_{false};
  bool shut_down_ = false;
};

template <class T>
Result<T> AppCore::on_main_sync(std::function<Result<T>()> work) {
  if (is_main_thread()) {
    return work();
  }
  auto [sender, receiver] = oneshot<Result<T>>();
  auto posted =
      backend_->post([work = std::move(work), sender = std::move(sender)] { sender.send(work()); });
  if (!posted) {
    return posted.error();
  }
  auto answer = receiver.receive();
  if (!answer) {
    return Error{"the event loop ended before the work ran"};
  }
  return std::move(*answer);
}

template <class T>
Result<T> AppCore::window_query(const std::weak_ptr<WindowRecord>& record,
                                std::function<Result<T>(NativeWindow&)> query) {
  return on_main_sync<T>([record, query = std::move(query)]() -> Result<T> {
    auto live = record.lock();
    if (!live || !live->native) {
      return Error{"the window is gone"};
    }
    return query(*live->native);
  });
}

}  // namespace shell::detail
