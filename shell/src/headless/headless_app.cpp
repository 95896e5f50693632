/*
 * Runs the application on a HeadlessBackend, so that a test can act as the pages, the user and the
 * system, and read back what happened. Launch builds the app, runs its setup and lets it go idle.
 * After that, most simulated actions report to the backend's host and then run the loop until
 * idle, so their effects are visible on return. Page calls travel through a sink into a CallRecord
 * shared with the test, which a mutex guards because a command may answer from any thread. Naming
 * a window that does not exist in an action or page call ends the process.
 */
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app_core.h"
#include "backend_rules.h"
#include "headless_backend.h"
#include "headless_window.h"
#include "shell/headless.h"

namespace shell::headless {

// One page call as the test sees it: whether the command settled it, and the answer once the
// main loop gave it.
struct CallRecord {
  // Guards both fields below. It is mutable so that a record can also be locked through a const
  // reference.
  mutable std::mutex mutex;
  // Becomes true before the reply is there: a command that answers off the main thread settles the
  // call at once, while the reply waits for the main loop.
  bool settled = false;
  std::optional<Reply> reply;
};

// A PendingCall that was never posted has no record and reads as unanswered. The reply is copied
// while the lock is held, so the caller's copy cannot change under it.
std::optional<Reply> PendingCall::reply() const {
  if (!record_) {
    return std::nullopt;
  }
  std::lock_guard lock(record_->mutex);
  return record_->reply;
}

bool PendingCall::settled() const {
  if (!record_) {
    return false;
  }
  std::lock_guard lock(record_->mutex);
  return record_->settled;
}

namespace {

// A settled answer on its way to the page. It is given when the main loop runs its task, or
// when the task is released unrun because the loop has ended: nothing runs after that, and the
// test still reads what the command answered.
class AnswerOnItsWay {
 public:
  AnswerOnItsWay(std::shared_ptr<CallRecord> record, Reply reply)
      : record_(std::move(record)), reply_(std::move(reply)) {}
  // Covers the task that is dropped without running. After a normal run this does nothing, because
  // give() has emptied the reply.
  ~AnswerOnItsWay() { give(); }
  AnswerOnItsWay(const AnswerOnItsWay&) = delete;
  AnswerOnItsWay& operator=(const AnswerOnItsWay&) = delete;

  void give() {
    if (!reply_) {
      return;
    }
    std::lock_guard lock(record_->mutex);
    // Taking the reply out makes a second give() a no-op, so running the task and then destroying
    // it records the answer once.
    record_->reply = std::exchange(reply_, std::nullopt);
  }

 private:
  std::shared_ptr<CallRecord> record_;
  std::optional<Reply> reply_;
};

// The page's end of one call: settles once, from any thread. The answer is given on the main
// thread: at once when the call settles there, else by a main-thread task queued behind the
// tasks queued before it.
class RecordingSink final : public ReplySink {
 public:
  RecordingSink(std::shared_ptr<CallRecord> record, std::shared_ptr<MainLoopLink> loop)
      : record_(std::move(record)), loop_(std::move(loop)) {}
  void resolve(nlohmann::json value) override { settle(Reply{true, std::move(value), {}, true}); }
  void reject(std::string text) override { settle(Reply{false, nullptr, std::move(text), true}); }

 private:
  void settle(Reply reply) {
    {
      // The lock covers only the flag and ends before the answer is handed over. The loop may run
      // or release the task at once, and give() locks the same non-recursive mutex, so holding it
      // longer would deadlock.
      std::lock_guard lock(record_->mutex);
      if (record_->settled) {
        fatal("a page call was answered twice");
      }
      record_->settled = true;
    }
    // Shared, so that copies of the task refer to one answer. It is given by the first run, or
    // when the last copy goes away unrun.
    auto answer = std::make_shared<AnswerOnItsWay>(record_, std::move(reply));
    // When the loop has ended, the released task gives the answer at once.
    loop_->give([answer] { answer->give(); });
  }
  std::shared_ptr<CallRecord> record_;
  std::shared_ptr<MainLoopLink> loop_;
};

std::string make_temporary_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "shell-headless-XXXXXX").string();
  // mkdtemp replaces the X characters in place and creates the directory, so the string holds the
  // real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    fatal("cannot make a temporary directory for the headless shell");
  }
  return pattern;
}

}  // namespace

// The backend is owned through the app; this is a plain pointer to it, valid only while app_
// lives.
HeadlessApp::HeadlessApp(std::unique_ptr<App> app, HeadlessBackend* backend)
    : app_(std::move(app)), backend_(backend) {}

HeadlessApp::~HeadlessApp() {
  // The app goes first, so that nothing in it still uses the directory when its files are removed.
  app_.reset();
  // Set only when launch made the directory itself. A directory named by the caller is left in
  // place.
  if (!temporary_directory_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(temporary_directory_, error);
  }
}

// Returns an error when the build or the setup fails; otherwise the app has already run until idle
// once. Without a configuration directory in the options, a temporary one is made and removed
// again with the app.
Result<std::unique_ptr<HeadlessApp>> HeadlessApp::launch(AppBuilder builder, AppContext context,
                                                         HeadlessOptions options,
                                                         RunCallback callback) {
  std::string temporary;
  if (options.config_directory.empty()) {
    temporary = make_temporary_directory();
    options.config_directory = temporary;
  }
  auto backend = std::make_unique<HeadlessBackend>(std::move(options));
  // Taken before the move below, which leaves the unique pointer null.
  HeadlessBackend* raw = backend.get();
  builder.backend(std::move(backend));
  auto built = builder.build(std::move(context));
  if (!built) {
    // No HeadlessApp exists yet whose destructor would remove the directory, so it is done here.
    if (!temporary.empty()) {
      std::error_code error;
      std::filesystem::remove_all(temporary, error);
    }
    return built.error();
  }
  std::unique_ptr<HeadlessApp> app(new HeadlessApp(std::make_unique<App>(std::move(*built)), raw));
  // From here on the destructor cleans up, which covers the return on a setup error below.
  app->temporary_directory_ = temporary;
  const auto& core = app->app_->core();
  // The callback, the failure mode and the listener are all set before loop_ready. The setup error
  // is read straight after that call, so a failing setup must come back as a value by then and not
  // end the process.
  core->set_run_callback(std::move(callback));
  core->set_setup_failure_fatal(false);
  core->runtime().set_activity_listener([raw] { raw->notify(); });
  core->loop_ready();
  if (core->setup_error()) {
    return *core->setup_error();
  }
  app->run_until_idle();
  return app;
}

AppHandle HeadlessApp::handle() const {
  return app_->handle();
}

HeadlessBackend& HeadlessApp::backend() const {
  return *backend_;
}

// The backend sees only its own loop, so it is handed a test for the runtime's idleness too. The
// same test goes with each way of running the loop here.
bool HeadlessApp::run_until_idle() {
  auto& runtime = app_->core()->runtime();
  return backend_->run_until_idle([&runtime] { return runtime.idle(); });
}

bool HeadlessApp::advance_clock(std::chrono::milliseconds by) {
  auto& runtime = app_->core()->runtime();
  return backend_->advance_clock(by, [&runtime] { return runtime.idle(); });
}

std::chrono::milliseconds HeadlessApp::clock() const {
  return backend_->clock();
}

std::size_t HeadlessApp::waiting_tasks() const {
  return backend_->waiting_tasks();
}

// Passes the caller's condition to the backend along with the idle test, so a test can wait for a
// particular state.
bool HeadlessApp::run_until(const std::function<bool()>& done) {
  auto& runtime = app_->core()->runtime();
  return backend_->run_until_idle([&runtime] { return runtime.idle(); }, done, false);
}

namespace {

// A call as the page bridge hands it over: the arguments still as the page sent them, so the
// shell reads them under the same rules as a real page's.
PageCall page_call(std::string_view command, std::string_view page_url, SentArguments sent) {
  PageCall call;
  call.command = std::string(command);
  call.document_url = std::string(page_url);
  // Moves the arguments out, so they can be read once per call; a second read would find a
  // moved-from value.
  call.arguments = [sent = std::move(sent)]() mutable -> Result<SentArguments> {
    return std::move(sent);
  };
  return call;
}

// Hands the call to the bridge as a page of window `label` would.
std::shared_ptr<CallRecord> hand_over(HeadlessBackend& backend, std::string_view label,
                                      std::string_view page_url, std::string_view command,
                                      SentArguments payload) {
  // A missing window is a mistake in the test, not a result the app could produce, so it ends the
  // process instead of giving a rejected reply.
  HeadlessWindow* window = backend.live_window(label);
  if (window == nullptr) {
    fatal("headless call from a window that does not exist: " + std::string(label));
  }
  auto record = std::make_shared<CallRecord>();
  auto sink = std::make_unique<RecordingSink>(record, backend.loop_link());
  // The real bridge judges no call by an address longer than this; it refuses the call.
  if (page_url.size() > detail::kMaxDocumentAddressBytes) {
    // The host never sees this call. The refusal goes through the same sink, so the test reads it
    // like any other rejected reply.
    sink->reject(detail::kCallRefusedText);
    return record;
  }
  // The sink goes to the host and the record stays here; they share the record, so the answer
  // reaches the test however long the command keeps the sink.
  backend.host().page_call(window->id(), page_call(command, page_url, std::move(payload)),
                           std::move(sink));
  return record;
}

// Hands the call over and runs the loop with the arrival of the reply as its condition. If the
// loop stops without one, the result is a default-constructed Reply.
Reply make_call(HeadlessBackend& backend, shell::Runtime& runtime, std::string_view label,
                std::string_view page_url, std::string_view command, SentArguments payload) {
  const auto record = hand_over(backend, label, page_url, command, std::move(payload));
  // Takes the lock anew for each check and never holds it while the loop runs, since the task that
  // stores the reply needs it.
  auto answered = [&record] {
    std::lock_guard lock(record->mutex);
    return record->reply.has_value();
  };
  backend.run_until_idle([&runtime] { return runtime.idle(); }, answered, true);
  std::lock_guard lock(record->mutex);
  return record->reply.value_or(Reply{});
}

}  // namespace

Reply HeadlessApp::call(std::string_view label, std::string_view page_url, std::string_view command,
                        nlohmann::json args) {
  return make_call(*backend_, app_->core()->runtime(), label, page_url, command, args.dump());
}

// Like post_call, but runs the loop before returning. The reply may still be missing then, and the
// caller can go on and look at the PendingCall later.
PendingCall HeadlessApp::begin_call(std::string_view label, std::string_view page_url,
                                    std::string_view command, nlohmann::json args) {
  PendingCall pending = post_call(label, page_url, command, std::move(args));
  auto& runtime = app_->core()->runtime();
  backend_->run_until_idle([&runtime] { return runtime.idle(); },
                           [&pending] { return pending.reply().has_value(); }, true);
  return pending;
}

// The bytes are sent as they are, without a JSON step, so the command meets a binary payload.
Reply HeadlessApp::call_bytes(std::string_view label, std::string_view page_url,
                              std::string_view command, std::vector<std::uint8_t> bytes) {
  return make_call(*backend_, app_->core()->runtime(), label, page_url, command,
                   SentArguments(std::move(bytes)));
}

// The text is not parsed or checked here, so a test can also send arguments that are not valid
// JSON.
Reply HeadlessApp::call_text(std::string_view label, std::string_view page_url,
                             std::string_view command, std::string args_text) {
  return make_call(*backend_, app_->core()->runtime(), label, page_url, command,
                   SentArguments(std::move(args_text)));
}

// Does not run the loop. Several calls can be posted before any main-thread work is done; the
// caller then runs the loop to get their answers.
PendingCall HeadlessApp::post_call(std::string_view label, std::string_view page_url,
                                   std::string_view command, nlohmann::json args) {
  PendingCall pending;
  pending.record_ = hand_over(*backend_, label, page_url, command, args.dump());
  return pending;
}

// Records are looked up by label, not through a live window, and a label without one gives an
// empty list. The result is a copy, so later events do not change it.
std::vector<DeliveredEvent> HeadlessApp::events(std::string_view label) const {
  const LabelRecord* record = backend_->find_record(label);
  return record != nullptr ? record->events : std::vector<DeliveredEvent>{};
}

bool HeadlessApp::has_window(std::string_view label) const {
  return backend_->live_window(label) != nullptr;
}

std::vector<std::string> HeadlessApp::window_labels() const {
  std::vector<std::string> labels;
  for (HeadlessWindow* window : backend_->live_windows()) {
    labels.push_back(window->label());
  }
  // Sorted so that a test can compare the list without depending on the backend's window order.
  std::sort(labels.begin(), labels.end());
  return labels;
}

WindowSnapshot HeadlessApp::window(std::string_view label) const {
  HeadlessWindow* window = backend_->live_window(label);
  if (window == nullptr) {
    fatal("no headless window with the label " + std::string(label));
  }
  return window->snapshot();
}

std::vector<std::string> HeadlessApp::operations(std::string_view label) const {
  const LabelRecord* record = backend_->find_record(label);
  return record != nullptr ? record->operations : std::vector<std::string>{};
}

std::vector<std::string> HeadlessApp::scripts(std::string_view label) const {
  const LabelRecord* record = backend_->find_record(label);
  return record != nullptr ? record->scripts : std::vector<std::string>{};
}

// Empties all three lists, so that a test can look at just what its next step causes.
void HeadlessApp::clear_records(std::string_view label) {
  auto& record = backend_->record(label);
  record.operations.clear();
  record.scripts.clear();
  record.events.clear();
}

namespace {

// The common check for simulated window actions: the label has to name a live window, or the
// process ends with a message.
HeadlessWindow& existing(HeadlessBackend& backend, std::string_view label) {
  HeadlessWindow* window = backend.live_window(label);
  if (window == nullptr) {
    fatal("no headless window with the label " + std::string(label));
  }
  return *window;
}

}  // namespace

void HeadlessApp::request_close(std::string_view label) {
  backend_->host().close_requested(existing(*backend_, label).id());
  run_until_idle();
}

// The backend's value changes first, so that code asking for it during the notifications already
// gets the new one.
void HeadlessApp::change_system_appearance(Appearance appearance) {
  backend_->set_system_appearance(appearance);
  // Ids are collected before anyone is told, because a handler may open or close windows, which
  // could invalidate the window pointers or the list being walked.
  std::vector<WindowId> ids;
  for (HeadlessWindow* window : backend_->live_windows()) {
    ids.push_back(window->id());
  }
  for (const WindowId id : ids) {
    backend_->host().system_appearance_changed(id, appearance);
  }
  run_until_idle();
}

void HeadlessApp::choose_menu_item(std::string_view id) {
  backend_->host().menu_activated(id);
  run_until_idle();
}

void HeadlessApp::reopen() {
  backend_->host().reopen_requested();
  run_until_idle();
}

void HeadlessApp::request_quit() {
  backend_->host().exit_requested(0);
  run_until_idle();
}

void HeadlessApp::set_focus(std::string_view label, bool focused) {
  HeadlessWindow& window = existing(*backend_, label);
  // The window's own state changes before the host hears of it, so a handler that asks the window
  // sees the new focus.
  window.set_focused(focused);
  backend_->host().focus_changed(window.id(), focused);
  run_until_idle();
}

// Returns whether the host allowed the navigation. Only an allowed main-frame navigation changes
// the window's address; a sub-frame leaves it as it was.
bool HeadlessApp::navigate(std::string_view label, std::string_view url, FrameKind frame) {
  HeadlessWindow& window = existing(*backend_, label);
  const WindowId id = window.id();
  const bool allowed =
      backend_->host().navigation_requested(id, NavigationRequest{std::string(url), frame});
  if (allowed && frame == FrameKind::MainFrame) {
    // The handler may have closed the window, or closed it and opened another with the same label.
    // The window is therefore looked up again and its id compared, so that neither a dead window
    // nor a newcomer gets the address.
    if (HeadlessWindow* still = backend_->live_window(label);
        still != nullptr && still->id() == id) {
      still->set_url(std::string(url));
    }
  }
  run_until_idle();
  return allowed;
}

void HeadlessApp::request_new_window(std::string_view label, std::string_view url) {
  backend_->host().new_window_requested(existing(*backend_, label).id(),
                                        NewWindowRequest{std::string(url)});
  run_until_idle();
}

void HeadlessApp::page_load(std::string_view label, PageLoadKind kind, std::string_view url) {
  HeadlessWindow& window = existing(*backend_, label);
  // The address changes when the page starts, before the event goes out, so a handler reading it
  // then gets the new page. A finish leaves it alone.
  if (kind == PageLoadKind::Started) {
    window.set_url(std::string(url));
  }
  backend_->host().page_load(window.id(), PageLoadEvent{kind, std::string(url)});
  run_until_idle();
}

// The event is passed on by reference, so changes made to it on the way are there for the test to
// read afterwards.
bool HeadlessApp::download(std::string_view label, DownloadEvent& event) {
  const bool allowed = backend_->host().download(existing(*backend_, label).id(), event);
  run_until_idle();
  return allowed;
}

// Only replaces the backend's screens. No event is raised and the loop is not run.
void HeadlessApp::set_screens(std::vector<Screen> screens) {
  backend_->set_screens(std::move(screens));
}

void HeadlessApp::move_focus(std::string_view label, FocusToken token) {
  existing(*backend_, label).move_focus(token);
}

void HeadlessApp::move_focus_on(std::string_view label, std::string operation, FocusToken token) {
  existing(*backend_, label).move_focus_on(std::move(operation), token);
}

// Prepares an answer without running the loop, unlike answer_dialog, which runs it so that the
// code waiting on the dialog can go on.
void HeadlessApp::queue_dialog_answer(bool first) {
  backend_->queue_dialog_answer(first);
}

bool HeadlessApp::answer_dialog(bool first) {
  const bool answered = backend_->answer_dialog(first);
  run_until_idle();
  return answered;
}

std::vector<ShownDialog> HeadlessApp::dialogs() const {
  return backend_->dialogs();
}
std::optional<MenuBar> HeadlessApp::menu_bar() const {
  return backend_->menu_bar();
}
std::optional<bool> HeadlessApp::menu_checked(std::string_view id) const {
  return backend_->menu_checked(id);
}
std::vector<std::pair<std::string, MenuRole>> HeadlessApp::marked_menus() const {
  return backend_->marked_menus();
}
std::vector<std::string> HeadlessApp::opened_urls() const {
  return backend_->opened_urls();
}
std::vector<std::string> HeadlessApp::revealed_files() const {
  return backend_->revealed_files();
}
std::vector<AboutPanel> HeadlessApp::about_panels() const {
  return backend_->about_panels();
}
std::optional<Appearance> HeadlessApp::app_appearance() const {
  return backend_->app_appearance();
}
bool HeadlessApp::exited() const {
  return backend_->ended();
}
int HeadlessApp::exit_code() const {
  return backend_->exit_code();
}
bool HeadlessApp::restart_requested() const {
  return backend_->restart_requested();
}
// Read from the backend's options, which launch filled in beforehand, so it also gives the path of
// a temporary directory.
std::string HeadlessApp::config_directory() const {
  return backend_->options().config_directory;
}

void HeadlessApp::fail_operation(std::string operation, std::string text, int times) {
  backend_->fail_operation(std::move(operation), std::move(text), times);
}

void HeadlessApp::clear_failures() {
  backend_->clear_failures();
}

}  // namespace shell::headless
