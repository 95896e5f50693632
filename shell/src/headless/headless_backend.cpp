/*
 * Stands in for a desktop shell in memory: one task queue plays the main loop, a virtual clock
 * holds delayed tasks, and windows, dialogs, menus and opened links are recorded for later
 * reading. Tasks enter through post, post_after or queue_answer and are run either by run, which
 * jumps the clock forward by itself, or by run_until_idle and advance_clock, where the caller
 * moves time. start must come before run, since it stores the host and the main thread. Many
 * operations first ask failure() whether to return an injected error, before changing any state.
 * The queue and clock share one mutex, the opener records and failures another.
 */
#include "headless_backend.h"

#include <algorithm>
#include <chrono>

#include "backend_rules.h"
#include "headless_window.h"

namespace shell::headless {

// The options are moved into options_ first, so the later members copy from options_ and not from
// the moved-from parameter. This relies on options_ being declared ahead of them in the class.
HeadlessBackend::HeadlessBackend(HeadlessOptions options)
    : options_(std::move(options)),
      screens_(options_.screens),
      system_appearance_(options_.system_appearance) {}

HeadlessBackend::~HeadlessBackend() {
  // Others may still share the link. cut() waits for the link's mutex, so a give() that is
  // queueing on this backend finishes before the members go.
  loop_link_->cut();
}

void MainLoopLink::give(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Holding the link's mutex across queue_answer keeps the backend alive for the call, because
    // the destructor needs the same mutex to cut the link.
    if (backend_ != nullptr && !backend_->is_main_thread()) {
      (void)backend_->queue_answer(std::move(task));
      return;
    }
  }
  // Run after the lock is released, so a task that calls give() again does not block on the mutex
  // its own thread holds.
  task();
}

void MainLoopLink::cut() {
  std::lock_guard lock(mutex_);
  backend_ = nullptr;
}

Result<void> HeadlessBackend::start(BackendHost& host, const AppContext& context) {
  (void)context;
  host_ = &host;
  // Whichever thread calls start becomes the main thread. Until then the id matches no running
  // thread, so is_main_thread is false everywhere and give() queues.
  main_thread_ = std::this_thread::get_id();
  return {};
}

bool HeadlessBackend::is_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

Result<void> HeadlessBackend::post(std::function<void()> task) {
  if (auto failed = failure("post")) {
    return *failed;
  }
  // Injected failures are consulted above and not in queue_answer, which is why answers sent
  // through the link are unaffected by a failing "post".
  if (!queue_answer(std::move(task))) {
    return detail::loop_ended();
  }
  return {};
}

bool HeadlessBackend::queue_answer(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    if (ended_) {
      return false;
    }
    queue_.push_back(std::move(task));
  }
  // Notified after the lock is released, so the woken thread can take the mutex straight away.
  queue_changed_.notify_all();
  return true;
}

Result<void> HeadlessBackend::post_after(std::chrono::milliseconds delay,
                                         std::function<void()> task) {
  if (auto failed = failure("post_after")) {
    return *failed;
  }
  {
    std::lock_guard lock(queue_mutex_);
    if (ended_) {
      return detail::loop_ended();
    }
    // Due times are absolute: at clock 100 ms a delay of 50 is stored under 150. A negative delay
    // counts as zero, so the task is due at once but still goes behind tasks already in the queue.
    waiting_.emplace(now_ + std::max(delay, std::chrono::milliseconds(0)), std::move(task));
  }
  queue_changed_.notify_all();
  return {};
}

// The caller must hold queue_mutex_. Due tasks are moved to the back of the queue rather than run
// here, since running them under the lock would block any task that posts.
void HeadlessBackend::queue_due_tasks() {
  while (!waiting_.empty() && waiting_.begin()->first <= now_) {
    queue_.push_back(std::move(waiting_.begin()->second));
    waiting_.erase(waiting_.begin());
  }
}

// Steps from due time to due time instead of jumping. From 0 with tasks at 10 and 30, advancing by
// 25 runs the first at clock 10, then stops at 25 with the second still waiting. If the first task
// posts another with a delay of 5, that one is due at 15 and runs in the same step.
bool HeadlessBackend::advance_clock(std::chrono::milliseconds by,
                                    const std::function<bool()>& runtime_idle) {
  std::chrono::milliseconds target;
  {
    std::lock_guard lock(queue_mutex_);
    target = now_ + std::max(by, std::chrono::milliseconds(0));
  }
  bool idle = run_until_idle(runtime_idle);
  for (;;) {
    {
      std::lock_guard lock(queue_mutex_);
      if (waiting_.empty() || waiting_.begin()->first > target) {
        now_ = target;
        break;
      }
      now_ = waiting_.begin()->first;
    }
    // The call stands left of && so the loop still runs after an earlier wait has failed; one
    // failure makes the final result false.
    idle = run_until_idle(runtime_idle) && idle;
  }
  return run_until_idle(runtime_idle) && idle;
}

std::chrono::milliseconds HeadlessBackend::clock() const {
  std::lock_guard lock(queue_mutex_);
  return now_;
}

std::size_t HeadlessBackend::waiting_tasks() const {
  std::lock_guard lock(queue_mutex_);
  return waiting_.size();
}

void HeadlessBackend::notify() {
  {
    std::lock_guard lock(queue_mutex_);
    // The flag keeps a wake-up that arrives while the loop is not waiting: the next wait sees it
    // and returns at once.
    wake_ = true;
  }
  queue_changed_.notify_all();
}

bool HeadlessBackend::ended() const {
  std::lock_guard lock(queue_mutex_);
  return ended_;
}

bool HeadlessBackend::run_until_idle(const std::function<bool()>& runtime_idle,
                                     const std::function<bool()>& done, bool stop_when_idle) {
  // The limit counts only time in which nothing runs: a worker still busy (a large argument
  // read on a slow or loaded machine) holds the loop without using the limit up, so how fast
  // the machine is cannot decide a wait. A wait on work that never ends is cut off at thirty
  // times the limit.
  const auto started = std::chrono::steady_clock::now();
  const auto last_resort = started + options_.idle_limit * 30;
  auto quiet_since = started;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue_mutex_);
      queue_due_tasks();
      if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (task) {
      task();
      // Drops the task's captured values now, outside the lock, so their destructors may post and
      // their time counts as work, not as quiet.
      task = nullptr;
      quiet_since = std::chrono::steady_clock::now();
      continue;
    }
    // Looked at once no task was found in the queue, and without the lock, so the condition may
    // itself query the backend.
    if (done && done()) {
      return true;
    }
    {
      std::unique_lock lock(queue_mutex_);
      // The lock was free in between, so another thread may have added a due task; it has to be in
      // the queue before idleness is judged.
      queue_due_tasks();
      // runtime_idle is called with queue_mutex_ held, so it must not call post, notify or
      // anything else here that takes that mutex.
      if (stop_when_idle && queue_.empty() && runtime_idle()) {
        // Going idle is success when no condition was given, and failure when one was given and
        // has not come true.
        return !done;
      }
      const auto now = std::chrono::steady_clock::now();
      if (!runtime_idle()) {
        quiet_since = now;
      }
      // While the runtime is busy quiet_since equals now, so the thirtyfold cut-off is what can
      // end the wait.
      if (now - quiet_since >= options_.idle_limit || now >= last_resort) {
        return false;
      }
      // Runtime work ends or posts wake the loop; the timeout only bounds a missed wake-up.
      queue_changed_.wait_for(lock, std::chrono::milliseconds(20), [&] {
        return wake_ || !queue_.empty() || (!waiting_.empty() && waiting_.begin()->first <= now_);
      });
      wake_ = false;
    }
  }
}

int HeadlessBackend::run() {
  host_->loop_ready();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      for (;;) {
        queue_due_tasks();
        // Checked before the queue, so the loop returns on the first turn after quit, once the
        // current task has finished.
        if (ended_) {
          return exit_code_;
        }
        if (!queue_.empty()) {
          break;
        }
        if (waiting_.empty()) {
          // Going round again re-checks everything, which also covers spurious wake-ups.
          queue_changed_.wait(lock);
          continue;
        }
        // Nothing else to run and no test to move the clock: it moves on to the next waiting
        // task at once.
        now_ = waiting_.begin()->first;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void HeadlessBackend::quit(int code) {
  std::deque<std::function<void()>> dropped;
  std::multimap<std::chrono::milliseconds, std::function<void()>> dropped_waiting;
  {
    std::lock_guard lock(queue_mutex_);
    // The first quit decides the exit code; a later one leaves it as it was.
    if (!ended_) {
      ended_ = true;
      exit_code_ = code;
    }
    // ended_ is already set, so a post made while these tasks are destroyed is refused instead of
    // refilling the queue.
    dropped.swap(queue_);
    dropped_waiting.swap(waiting_);
  }
  queue_changed_.notify_all();
  // Released outside the lock: a task's captured values may post (and fail) as they go.
  while (!dropped.empty()) {
    dropped.pop_front();
  }
  dropped_waiting.clear();
}

Result<void> HeadlessBackend::restart() {
  // Records the request and leaves the loop running; ending it takes a separate quit.
  restart_requested_ = true;
  return {};
}

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowSpec& spec) {
  if (auto failed = failure("create_window")) {
    return *failed;
  }
  // Cleared after the failure check, so an injected failure keeps the previous window's record
  // readable, and before the window is built, so the new one starts with an empty record.
  records_.erase(spec.attributes.label);
  return std::unique_ptr<NativeWindow>(std::make_unique<HeadlessWindow>(*this, spec));
}

void HeadlessBackend::window_created(HeadlessWindow* window) {
  // The map does not own the window; the caller of create_window does. A window must be released
  // here before it is destroyed, or the label lookups would read a dangling pointer.
  windows_[window->id()] = window;
}

void HeadlessBackend::window_released(HeadlessWindow* window) {
  windows_.erase(window->id());
}

HeadlessWindow* HeadlessBackend::live_window(std::string_view label) const {
  for (const auto& [id, window] : windows_) {
    (void)id;
    if (window->label() == label) {
      return window;
    }
  }
  return nullptr;
}

std::vector<HeadlessWindow*> HeadlessBackend::live_windows() const {
  std::vector<HeadlessWindow*> windows;
  for (const auto& [id, window] : windows_) {
    (void)id;
    windows.push_back(window);
  }
  return windows;
}

// The reference stays valid while other labels are added, as map entries do not move. It ends when
// the label is erased, which create_window also does.
LabelRecord& HeadlessBackend::record(std::string_view label) {
  auto it = records_.find(label);
  if (it == records_.end()) {
    it = records_.emplace(std::string(label), LabelRecord{}).first;
  }
  return it->second;
}

const LabelRecord* HeadlessBackend::find_record(std::string_view label) const {
  const auto it = records_.find(label);
  return it == records_.end() ? nullptr : &it->second;
}

void HeadlessBackend::erase_record(std::string_view label) {
  const auto it = records_.find(label);
  if (it != records_.end()) {
    records_.erase(it);
  }
}

std::vector<Screen> HeadlessBackend::screens() const {
  return screens_;
}

void HeadlessBackend::set_screens(std::vector<Screen> screens) {
  screens_ = std::move(screens);
}

Appearance HeadlessBackend::system_appearance() const {
  return system_appearance_;
}

Result<void> HeadlessBackend::set_app_appearance(std::optional<Appearance> appearance) {
  if (auto failed = failure("set_app_appearance")) {
    return *failed;
  }
  app_appearance_ = appearance;
  return {};
}

Result<void> HeadlessBackend::install_menu_bar(const MenuBar& bar) {
  if (auto failed = failure("install_menu_bar")) {
    return *failed;
  }
  menu_bar_ = bar;
  // Marks belong to the installed bar, so with a new one menu_checked gives no value until an item
  // is set again.
  marks_.clear();
  return {};
}

namespace {

// Searches depth first in entry order and returns the first match, or null. The pointer refers
// into the given submenu.
const MenuCheckItem* find_check_item(const Submenu& submenu, std::string_view id) {
  for (const auto& entry : submenu.entries) {
    if (const auto* check = std::get_if<MenuCheckItem>(&entry)) {
      if (check->id() == id) {
        return check;
      }
    } else if (const auto* nested = std::get_if<Submenu>(&entry)) {
      if (const auto* found = find_check_item(*nested, id)) {
        return found;
      }
    }
  }
  return nullptr;
}

}  // namespace

Result<void> HeadlessBackend::set_menu_checked(std::string_view id, bool checked) {
  if (auto failed = failure("set_menu_checked")) {
    return *failed;
  }
  if (!menu_bar_) {
    return detail::no_menu_bar_installed();
  }
  for (const auto& menu : menu_bar_->menus) {
    if (find_check_item(menu, id) != nullptr) {
      // The mark is kept beside the menu bar, whose own description stays as installed.
      marks_.insert_or_assign(std::string(id), checked);
      return {};
    }
  }
  return detail::no_check_item(id);
}

std::optional<bool> HeadlessBackend::menu_checked(std::string_view id) const {
  const auto it = marks_.find(id);
  if (it == marks_.end()) {
    return std::nullopt;
  }
  return it->second;
}

Result<void> HeadlessBackend::mark_menu(const Submenu& submenu, MenuRole role) {
  if (auto failed = failure("mark_menu")) {
    return *failed;
  }
  marked_.emplace_back(submenu.label, role);
  return {};
}

Result<void> HeadlessBackend::show_message_dialog(const MessageDialog& dialog, NativeWindow* parent,
                                                  std::function<void(bool first)> answered) {
  if (auto failed = failure("show_message_dialog")) {
    return *failed;
  }
  std::string parent_label;
  if (parent != nullptr) {
    parent_label = static_cast<HeadlessWindow*>(parent)->label();
  }
  dialogs_.push_back(ShownDialog{dialog, parent_label, std::nullopt});
  // Holds an index, not a pointer, because dialogs_ may reallocate as it grows. Entries are
  // appended and not removed, so the index stays right.
  open_dialogs_.push_back(OpenDialog{dialogs_.size() - 1, std::move(answered)});
  if (!queued_answers_.empty()) {
    const bool first = queued_answers_.front();
    queued_answers_.pop_front();
    // Answered from the loop, as a user's click would be.
    (void)post([this, first] { answer_dialog(first); });
  }
  return {};
}

// Answers the oldest dialog still open, and returns false when there is none.
bool HeadlessBackend::answer_dialog(bool first) {
  if (open_dialogs_.empty()) {
    return false;
  }
  OpenDialog open = std::move(open_dialogs_.front());
  // Removed and recorded before the callback runs, so the callback may open or answer another
  // dialog and already sees this answer.
  open_dialogs_.pop_front();
  dialogs_[open.index].answer = first;
  if (open.answered) {
    open.answered(first);
  }
  return true;
}

Result<void> HeadlessBackend::open_url(std::string_view url) {
  if (auto failed = failure("open_url")) {
    return *failed;
  }
  // Taken only after failure() has returned, since that locks the same non-recursive mutex.
  std::lock_guard lock(shared_mutex_);
  opened_urls_.emplace_back(url);
  return {};
}

Result<void> HeadlessBackend::reveal_file(std::string_view path) {
  if (auto failed = failure("reveal_file")) {
    return *failed;
  }
  std::lock_guard lock(shared_mutex_);
  revealed_files_.emplace_back(path);
  return {};
}

std::vector<std::string> HeadlessBackend::opened_urls() const {
  std::lock_guard lock(shared_mutex_);
  return opened_urls_;
}

std::vector<std::string> HeadlessBackend::revealed_files() const {
  std::lock_guard lock(shared_mutex_);
  return revealed_files_;
}

Result<void> HeadlessBackend::show_about_panel(const AboutPanel& panel) {
  if (auto failed = failure("show_about_panel")) {
    return *failed;
  }
  about_panels_.push_back(panel);
  return {};
}

Result<std::string> HeadlessBackend::config_directory(std::string_view identifier) {
  // The identifier is checked but does not shape the result: every usable one gets the same
  // configured directory.
  if (auto usable = detail::check_config_identifier(identifier); !usable) {
    return usable.error();
  }
  if (options_.config_directory.empty()) {
    return Error{"no configuration directory was given"};
  }
  return options_.config_directory;
}

void HeadlessBackend::fail_operation(std::string operation, std::string text, int times) {
  std::lock_guard lock(shared_mutex_);
  // A second failure for the same operation replaces the first, including its remaining count.
  failures_.insert_or_assign(std::move(operation), Failure{std::move(text), times});
}

void HeadlessBackend::clear_failures() {
  std::lock_guard lock(shared_mutex_);
  failures_.clear();
}

std::optional<Error> HeadlessBackend::failure(std::string_view operation) {
  std::lock_guard lock(shared_mutex_);
  const auto it = failures_.find(operation);
  if (it == failures_.end()) {
    return std::nullopt;
  }
  Error error{it->second.text};
  // With times 2 the first call leaves 1 and the second reaches 0 and erases the entry, so the
  // third succeeds. An entry set with 0 skips the countdown and stays until cleared. The error
  // text is copied beforehand because erasing destroys it.
  if (it->second.remaining > 0 && --it->second.remaining == 0) {
    failures_.erase(it);
  }
  return error;
}

std::unique_ptr<Backend> make_default_backend_impl() {
  return std::make_unique<HeadlessBackend>(HeadlessOptions{});
}

}  // namespace shell::headless

namespace shell {

std::unique_ptr<Backend> make_default_backend() {
  return headless::make_default_backend_impl();
}

}  // namespace shell
