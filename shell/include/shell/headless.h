#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/dialog.h"
#include "shell/geometry.h"
#include "shell/menu.h"
#include "shell/native_window.h"
#include "shell/print.h"

// The in-memory backend and its test API. Tests build an application as the program does,
// then drive it: act as a page, choose menu items, answer dialogs, request closes. The thread
// that launches the application is its main thread; every member of HeadlessApp is called
// there. Nothing runs on the main thread unless the test runs the loop (run_until_idle, call,
// and the injections, which run the loop to idle before they return). Delayed tasks wait on a
// virtual clock that only advance_clock moves; nothing ever waits on the real one. (An
// application run with App::run instead, with no test to move the clock, has it jump to the
// next waiting task whenever nothing else is queued.)
namespace shell::headless {

struct HeadlessOptions {
  // Screens, the first is the primary one.
  std::vector<Screen> screens{{{0, 0, 1440, 900}, {0, 25, 1440, 875}}};
  Appearance system_appearance = Appearance::Light;
  // Where the geometry store keeps its file; empty: a fresh temporary directory.
  std::string config_directory;
  // Decorations the windows get: frame size minus content size.
  Size decorations{0, 28};
  // The effects the windows can draw (a request falls back along its list to one of these).
  std::vector<Effect> supported_effects{Effect::SidebarMaterial, Effect::HudWindowMaterial};
  // How long run_until_idle and run_until wait while nothing runs (no main-thread task and no
  // runtime work) before they give up; time a worker spends busy does not count.
  std::chrono::milliseconds idle_limit{10000};
  // The options a print panel has before the program adds its own.
  PrintPanelOptions initial_print_panel_options = 0;
};

// --- printing ---------------------------------------------------------------------------------
enum class PrintJobKind { Page, Pdf };

// How the user (or the platform) ends a print sheet: the job printed, the sheet cancelled, or
// the operation released without ever reporting an end.
enum class PrintAnswer { Printed, Cancelled, Released };

// One print operation that was run as a sheet, as it was set up.
struct PrintJob {
  PrintJobKind kind = PrintJobKind::Page;
  PrintSettings settings;
  PrintPanelOptions panel_options = 0;
  std::optional<std::string> job_title;
  bool shows_print_panel = false;
  bool shows_progress_panel = false;
  std::size_t document_bytes = 0;  // the PDF's length, 0 for a page
  std::string delegate_class;      // the class of the delegate the sheet held
  std::optional<PrintAnswer> answer;
};

// What the in-memory PDF reader makes of a document: whether the reader is there at all,
// whether it reads the bytes, and the pages it reports.
struct HeadlessPdfReader {
  bool available = true;
  bool readable = true;
  bool printable = true;
  std::vector<PdfPageInfo> pages{PdfPageInfo{612, 792, 0}};
};

// What one window looks like now.
struct WindowSnapshot {
  WindowId id = 0;
  std::string label;
  std::string title;
  std::string url;
  Rect frame;
  Rect content;
  std::optional<Size> min_size;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::optional<Appearance> forced_appearance;
  double zoom = 1.0;
  WindowAttributes attributes;  // as created
  std::vector<ContentView> content_views;
  std::optional<EffectRequest> effect;
};

// The answer a page received for one call.
struct Reply {
  bool ok = false;
  nlohmann::json value;   // when ok
  std::string error;      // when not ok
  bool answered = false;  // false: no answer came before the loop went idle
};

// One message dialog as shown, with its answer once given.
struct ShownDialog {
  MessageDialog dialog;
  std::string parent_label;    // empty without a parent
  std::optional<bool> answer;  // true: first button
};

struct DeliveredEvent {
  std::string event;
  std::uint64_t handler = 0;
  nlohmann::json payload;
};

class HeadlessBackend;

struct CallRecord;  // what the page's end of one call keeps (headless_app.cpp)

// A page call whose answer may come later, e.g. once a sheet the call opened is answered.
// The page receives an answer on the main thread, as a real backend gives it: a command that
// settles the call on the main thread answers at once; one that settles it on another thread
// answers through a main-thread task queued at that moment, after every task queued before it,
// e.g. the window work the command asked for before it answered. Until the loop runs that
// task, the call is settled but not answered. Any thread.
class PendingCall {
 public:
  // The answer, once the main loop gave it.
  [[nodiscard]] std::optional<Reply> reply() const;
  // Whether the command has settled the call: its answer is given or waits for the main loop.
  [[nodiscard]] bool settled() const;

 private:
  friend class HeadlessApp;
  std::shared_ptr<CallRecord> record_;
};

class HeadlessApp {
 public:
  // Builds the application from `builder` with a headless backend, runs the Ready event (the
  // setup hook, then `callback` with Ready) and the loop until idle. A failing setup hook is
  // an error here instead of ending the process.
  static Result<std::unique_ptr<HeadlessApp>> launch(AppBuilder builder, AppContext context,
                                                     HeadlessOptions options = {},
                                                     RunCallback callback = {});
  ~HeadlessApp();
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  [[nodiscard]] AppHandle handle() const;
  [[nodiscard]] HeadlessBackend& backend() const;

  // Runs queued main-thread tasks until none is queued and the runtime is idle (a blocking
  // task waiting on a channel counts as idle). False when the loop stood still for idle_limit
  // with work still outstanding.
  bool run_until_idle();
  // Runs the loop until `done` holds (other threads may still be on their way to post); false
  // when it did not within idle_limit.
  bool run_until(const std::function<bool()>& done);

  // --- the virtual clock --------------------------------------------------------------------
  // Tasks queued with run_on_main_after wait on a virtual clock that moves only here: it moves
  // on by `by`, running each waiting task when its time is reached (in time order, ties in the
  // order they were queued) and the loop until idle after each, so a task queued by one of them
  // for a time within the step runs too. False when work still ran after idle_limit.
  bool advance_clock(std::chrono::milliseconds by);
  // How far the clock was advanced since launch.
  [[nodiscard]] std::chrono::milliseconds clock() const;
  // Tasks waiting on the clock (cancelled ones included until their time comes).
  [[nodiscard]] std::size_t waiting_tasks() const;

  // --- acting as a page ---------------------------------------------------------------------
  // Calls `command` from the top-level document at `page_url` of window `label` through the
  // bridge and runs the loop until the answer arrives (or the loop is idle). The answer comes
  // on the main loop (see PendingCall), so what the command queued for the main thread before
  // it answered has run by then.
  Reply call(std::string_view label, std::string_view page_url, std::string_view command,
             nlohmann::json args = nlohmann::json::object());
  Reply call_bytes(std::string_view label, std::string_view page_url, std::string_view command,
                   std::vector<std::uint8_t> bytes);
  // The same with the argument text exactly as the page's bridge sends it (it need not be JSON).
  Reply call_text(std::string_view label, std::string_view page_url, std::string_view command,
                  std::string args_text);
  // Hands the call over without running the loop; it is answered once the loop runs (it may
  // be settled before).
  PendingCall post_call(std::string_view label, std::string_view page_url, std::string_view command,
                        nlohmann::json args = nlohmann::json::object());
  // Makes the same call and runs the loop until it is answered or idle; the answer may also
  // come later.
  PendingCall begin_call(std::string_view label, std::string_view page_url,
                         std::string_view command, nlohmann::json args = nlohmann::json::object());
  // The events delivered to the listeners of the page of `label`, oldest first.
  [[nodiscard]] std::vector<DeliveredEvent> events(std::string_view label) const;

  // --- the windows --------------------------------------------------------------------------
  [[nodiscard]] bool has_window(std::string_view label) const;
  [[nodiscard]] std::vector<std::string> window_labels() const;       // sorted
  [[nodiscard]] WindowSnapshot window(std::string_view label) const;  // fatal when missing
  // The operations carried out on the window, in order, e.g. "show", "resize 460x364".
  [[nodiscard]] std::vector<std::string> operations(std::string_view label) const;
  // The scripts run in the window's page, in order (event deliveries included).
  [[nodiscard]] std::vector<std::string> scripts(std::string_view label) const;
  // Operations and scripts of windows that were destroyed stay readable under their label
  // until a new window takes it.
  void clear_records(std::string_view label);

  // --- injected events (each then runs the loop until idle) -------------------------------
  void request_close(std::string_view label);
  // The system appearance changes: every window receives ThemeChanged.
  void change_system_appearance(Appearance appearance);
  void choose_menu_item(std::string_view id);
  void reopen();
  void request_quit();
  void set_focus(std::string_view label, bool focused);
  // The web engine asks the window's handlers.
  bool navigate(std::string_view label, std::string_view url, FrameKind frame);
  void request_new_window(std::string_view label, std::string_view url);
  void page_load(std::string_view label, PageLoadKind kind, std::string_view url);
  bool download(std::string_view label, DownloadEvent& event);
  // Screens from now on.
  void set_screens(std::vector<Screen> screens);
  // The user moves the keyboard focus inside the window to a widget of its own.
  void move_focus(std::string_view label, FocusToken token);
  // The next time the window operation `operation` (a NativeWindow name such as
  // "set_resizable") succeeds on window `label`, the keyboard focus moves to `token`, as a
  // platform may move it when a setting rebuilds part of the window.
  void move_focus_on(std::string_view label, std::string operation, FocusToken token);

  // --- dialogs ------------------------------------------------------------------------------
  // Answers for dialogs to come, in order (true: first button); a dialog without a queued
  // answer stays open until answer_dialog.
  void queue_dialog_answer(bool first);
  // Answers the oldest open dialog; false when none is open.
  bool answer_dialog(bool first);
  [[nodiscard]] std::vector<ShownDialog> dialogs() const;

  // --- printing -----------------------------------------------------------------------------
  // Answers for print sheets to come, in order; each is given once the loop runs after the
  // sheet opened. A sheet without a queued answer stays open until answer_print.
  void queue_print_answer(PrintAnswer answer);
  // Answers the sheet open on window `label` (then runs the loop until idle); false when none.
  bool answer_print(std::string_view label, PrintAnswer answer);
  [[nodiscard]] bool has_print_sheet(std::string_view label) const;
  // The print jobs run on windows with that label, oldest first.
  [[nodiscard]] std::vector<PrintJob> print_jobs(std::string_view label) const;
  // How PDF documents are read from now on.
  void set_pdf_reader(HeadlessPdfReader reader);
  // The title of the page shown in window `label`.
  void set_page_title(std::string_view label, std::string title);
  // Main-thread tasks posted and not yet run, answers waiting for the loop included (any
  // thread).
  [[nodiscard]] std::size_t queued_main_thread_tasks() const;

  // --- menus, opener, about, app ------------------------------------------------------------
  [[nodiscard]] std::optional<MenuBar> menu_bar() const;
  // The marks set through the backend, by item id.
  [[nodiscard]] std::optional<bool> menu_checked(std::string_view id) const;
  [[nodiscard]] std::vector<std::pair<std::string, MenuRole>> marked_menus() const;
  [[nodiscard]] std::vector<std::string> opened_urls() const;
  [[nodiscard]] std::vector<std::string> revealed_files() const;
  [[nodiscard]] std::vector<AboutPanel> about_panels() const;
  [[nodiscard]] std::optional<Appearance> app_appearance() const;
  [[nodiscard]] bool exited() const;
  [[nodiscard]] int exit_code() const;
  [[nodiscard]] bool restart_requested() const;
  [[nodiscard]] std::string config_directory() const;

  // --- failures -----------------------------------------------------------------------------
  // The next calls of the backend operation `operation` fail with `text` (`times` of them; 0:
  // every call from now on). Operations: "create_window", "install_menu_bar", "mark_menu",
  // "set_menu_checked", "show_message_dialog", "open_url", "reveal_file", "set_app_appearance",
  // "show_about_panel", "post", and the window operations by their NativeWindow names ("show",
  // "hide", "resize", "set_effect", "run_script", ...).
  void fail_operation(std::string operation, std::string text, int times = 0);
  void clear_failures();

 private:
  HeadlessApp(std::unique_ptr<App> app, HeadlessBackend* backend);
  std::unique_ptr<App> app_;
  HeadlessBackend* backend_;
  std::string temporary_directory_;
};

}  // namespace shell::headless
