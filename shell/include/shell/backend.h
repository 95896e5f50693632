#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "shell/dialog.h"
#include "shell/events.h"
#include "shell/geometry.h"
#include "shell/geometry_store.h"
#include "shell/invocation.h"
#include "shell/menu.h"
#include "shell/native_window.h"
#include "shell/page_scheme.h"
#include "shell/result.h"
#include "shell/window_options.h"

namespace shell {

// Identifies one native window for the lifetime of the application; never reused, so a late
// report about a destroyed window cannot reach a new window with the same label.
using WindowId = std::uint64_t;

// Everything a backend needs to make one window.
struct WindowSpec {
  WindowId id = 0;
  WindowAttributes attributes;  // label, sizes, flags, scripts of the caller
  std::string start_url;        // resolved: app pages as app_page_url(...)
  // The bridge's page API (page_bridge_script); the backend installs it, wrapped with its
  // transport, in the top-level document only, before the caller's initialisation scripts.
  std::string page_api_script;
  // Stored geometry to apply before the window is first shown (only chosen properties).
  std::optional<WindowGeometry> restore;
};

// One screen: its whole frame and the part outside panels and docks.
struct Screen {
  Rect frame;
  Rect visible_frame;
};

// What the shell offers a backend. Every member is called on the main thread unless it says
// otherwise, and may re-enter the backend (e.g. a handler that hides a window).
class BackendHost {
 public:
  virtual ~BackendHost() = default;

  // The loop is up: the shell runs the setup hook and reports Ready. Once.
  virtual void loop_ready() = 0;

  // A call from the top-level document of window `id` through the bridge. The sink gets
  // exactly one answer, possibly later and from another thread.
  virtual void page_call(WindowId id, PageCall call, std::unique_ptr<ReplySink> sink) = 0;
  // Whether a navigation may go ahead. Unparsable addresses are refused.
  virtual bool navigation_requested(WindowId id, const NavigationRequest& request) = 0;
  // A page asked for a new window; the backend refuses it whatever happens here.
  virtual void new_window_requested(WindowId id, const NewWindowRequest& request) = 0;
  virtual void page_load(WindowId id, const PageLoadEvent& event) = 0;
  // Requested: whether to allow (the handler may change `event.destination`).
  virtual bool download(WindowId id, DownloadEvent& event) = 0;

  // The user asked the window to close. The shell decides, and destroys it when allowed.
  virtual void close_requested(WindowId id) = 0;
  // The platform destroyed the window by itself; the backend already released it.
  virtual void window_gone(WindowId id) = 0;
  virtual void system_appearance_changed(WindowId id, Appearance appearance) = 0;
  virtual void focus_changed(WindowId id, bool focused) = 0;

  // A command or check item with this id was chosen.
  virtual void menu_activated(std::string_view id) = 0;
  // The application was activated again while running.
  virtual void reopen_requested() = 0;
  // The Quit item or the platform asked the application to end.
  virtual void exit_requested(int code) = 0;

  // The app page scheme: `path` is the request's absolute path. Any thread.
  virtual PageResponse read_app_page(std::string_view path) = 0;
};

// The platform layer: one per application. The shell's portable logic calls it; each backend
// library (shell_gtk, shell_headless) defines `make_default_backend`.
class Backend {
 public:
  virtual ~Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Called once, on the thread that becomes the main thread, before anything else. `host`
  // and `context` outlive the backend.
  virtual Result<void> start(BackendHost& host, const AppContext& context) = 0;

  // --- the main loop --------------------------------------------------------------------
  // Any thread.
  [[nodiscard]] virtual bool is_main_thread() const = 0;
  // Queues `task` for the main loop; tasks run in the order they were queued. Any thread;
  // never runs the task before returning. Fails once the loop has ended; tasks still queued
  // then are released unrun.
  virtual Result<void> post(std::function<void()> task) = 0;
  // Queues `task` for the main loop once `delay` has passed on the backend's clock (the real
  // one, or a test's virtual clock). Tasks due at the same time run in the order they were
  // queued. Any thread; never runs the task before returning. Fails once the loop has ended;
  // tasks still waiting then are released unrun.
  virtual Result<void> post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Runs the loop on the main thread: calls host.loop_ready() once it is up, returns after
  // quit() with its code.
  virtual int run() = 0;
  // Ends the loop (main thread): run() returns `code`; later posts fail and tasks still queued
  // are released unrun. May be called again (the shell calls it when it shuts down); later
  // calls change nothing.
  virtual void quit(int code) = 0;
  // Starts the application anew (main thread); on success the current process ends. Backends
  // that cannot end the process report success and leave ending the loop to the shell.
  virtual Result<void> restart() = 0;

  // --- windows (main thread) --------------------------------------------------------------
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec) = 0;
  [[nodiscard]] virtual std::vector<Screen> screens() const = 0;
  [[nodiscard]] virtual Appearance system_appearance() const = 0;
  virtual Result<void> set_app_appearance(std::optional<Appearance> appearance) = 0;

  // --- menus (main thread) ----------------------------------------------------------------
  // Replaces the application's menu bar.
  virtual Result<void> install_menu_bar(const MenuBar& bar) = 0;
  // Sets the mark of the installed check item `id`.
  virtual Result<void> set_menu_checked(std::string_view id, bool checked) = 0;
  // Makes the platform treat `submenu` as the Window or Help menu once installed.
  virtual Result<void> mark_menu(const Submenu& submenu, MenuRole role) = 0;

  // --- dialogs and the opener -------------------------------------------------------------
  // Shows a message dialog (main thread) without waiting; `answered` is called once on the
  // main thread with true when the first button (or OK) was chosen.
  virtual Result<void> show_message_dialog(const MessageDialog& dialog, NativeWindow* parent,
                                           std::function<void(bool first)> answered) = 0;
  // Any thread.
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> reveal_file(std::string_view path) = 0;
  // Main thread.
  virtual Result<void> show_about_panel(const AboutPanel& panel) = 0;

  // Where the application keeps its settings files (the geometry store). Any thread.
  virtual Result<std::string> config_directory(std::string_view identifier) = 0;

 protected:
  Backend() = default;
};

// Defined by the backend library the program links: the builder's default backend.
std::unique_ptr<Backend> make_default_backend();

}  // namespace shell
