#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"
#include "shell/headless.h"

namespace shell::headless {

class HeadlessWindow;
struct HeadlessPrintRoom;

// What the backend keeps of one label: the window's operations, scripts and events. It stays
// readable after the window is gone, until a new window takes the label.
struct LabelRecord {
  std::vector<std::string> operations;
  std::vector<std::string> scripts;
  std::vector<DeliveredEvent> events;
};

// How a page call's answer reaches the main loop from any thread. It may outlive the backend
// (a call released while the application goes): an answer then finds no loop.
class MainLoopLink {
 public:
  explicit MainLoopLink(HeadlessBackend* backend) : backend_(backend) {}
  // Runs `task` the way a real backend gives an answer: on the main thread at once (a task
  // posted there runs at once), from another thread queued behind every main-thread task
  // queued before it. Once the loop has ended the task is released unrun; once the backend is
  // gone it runs at once.
  void give(std::function<void()> task);
  // The backend goes.
  void cut();

 private:
  std::mutex mutex_;
  HeadlessBackend* backend_;
};

// The in-memory backend. Main-thread members run on the thread that started it; `post`,
// `is_main_thread`, `open_url`, `reveal_file` and `config_directory` on any thread.
class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(HeadlessOptions options);
  ~HeadlessBackend() override;

  // Backend
  Result<void> start(BackendHost& host, const AppContext& context) override;
  bool is_main_thread() const override;
  Result<void> post(std::function<void()> task) override;
  Result<void> post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  int run() override;
  void quit(int code) override;
  Result<void> restart() override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec) override;
  std::vector<Screen> screens() const override;
  Appearance system_appearance() const override;
  Result<void> set_app_appearance(std::optional<Appearance> appearance) override;
  Result<void> install_menu_bar(const MenuBar& bar) override;
  Result<void> set_menu_checked(std::string_view id, bool checked) override;
  Result<void> mark_menu(const Submenu& submenu, MenuRole role) override;
  Result<void> show_message_dialog(const MessageDialog& dialog, NativeWindow* parent,
                                   std::function<void(bool first)> answered) override;
  Result<void> open_url(std::string_view url) override;
  Result<void> reveal_file(std::string_view path) override;
  Result<void> show_about_panel(const AboutPanel& panel) override;
  Result<std::string> config_directory(std::string_view identifier) override;

  // --- the loop the test drives ---------------------------------------------------------------
  // Runs queued tasks until `done` holds or, with `stop_when_idle`, the queue is empty and
  // `runtime_idle` holds; false after the limit (or idle before `done`).
  bool run_until_idle(const std::function<bool()>& runtime_idle,
                      const std::function<bool()>& done = {}, bool stop_when_idle = true);
  // Moves the virtual clock on by `by`: each waiting task runs when the clock reaches its time,
  // in time order (ties in the order they were queued), with the loop run until idle after
  // each time reached, so tasks they queue for times within the step run too.
  bool advance_clock(std::chrono::milliseconds by, const std::function<bool()>& runtime_idle);
  // The virtual clock: how far it was advanced since the backend was made.
  [[nodiscard]] std::chrono::milliseconds clock() const;
  // Tasks waiting on the virtual clock (any thread).
  [[nodiscard]] std::size_t waiting_tasks() const;
  // Wakes run_until_idle to look again (the runtime calls it when work ends).
  void notify();
  [[nodiscard]] bool ended() const;
  [[nodiscard]] int exit_code() const { return exit_code_; }
  [[nodiscard]] bool restart_requested() const { return restart_requested_; }

  // --- for the test API -----------------------------------------------------------------------
  BackendHost& host() { return *host_; }
  const HeadlessOptions& options() const { return options_; }
  HeadlessWindow* live_window(std::string_view label) const;
  std::vector<HeadlessWindow*> live_windows() const;
  LabelRecord& record(std::string_view label);
  const LabelRecord* find_record(std::string_view label) const;
  void erase_record(std::string_view label);
  void set_screens(std::vector<Screen> screens);
  void set_system_appearance(Appearance appearance) { system_appearance_ = appearance; }
  void queue_dialog_answer(bool first) { queued_answers_.push_back(first); }
  bool answer_dialog(bool first);
  const std::vector<ShownDialog>& dialogs() const { return dialogs_; }
  const std::optional<MenuBar>& menu_bar() const { return menu_bar_; }
  std::optional<bool> menu_checked(std::string_view id) const;
  const std::vector<std::pair<std::string, MenuRole>>& marked_menus() const { return marked_; }
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> revealed_files() const;
  const std::vector<AboutPanel>& about_panels() const { return about_panels_; }
  std::optional<Appearance> app_appearance() const { return app_appearance_; }

  void fail_operation(std::string operation, std::string text, int times);
  void clear_failures();
  // The injected failure of `operation`, if any (counting one use). Any thread.
  std::optional<Error> failure(std::string_view operation);

  // Queues a page call's answer with the main-thread tasks, in their one order. No injected
  // failure applies, as a real backend's page bridge answers without going through `post`.
  // False once the loop has ended (the task is released unrun). Any thread.
  bool queue_answer(std::function<void()> task);
  // What answers reach this loop by, from any thread and for as long as they need.
  [[nodiscard]] const std::shared_ptr<MainLoopLink>& loop_link() const { return loop_link_; }

  // Posted tasks not yet run. Any thread.
  [[nodiscard]] std::size_t queued_tasks() const {
    std::lock_guard lock(queue_mutex_);
    return queue_.size();
  }
  // The printing state (headless_print.cpp), made on first use.
  std::shared_ptr<HeadlessPrintRoom> print_room;

  // Called by windows.
  void window_created(HeadlessWindow* window);
  void window_released(HeadlessWindow* window);

 private:
  struct Failure {
    std::string text;
    int remaining = 0;  // 0: every call
  };
  // Queues the waiting tasks that are due (under queue_mutex_).
  void queue_due_tasks();
  struct OpenDialog {
    std::size_t index;
    std::function<void(bool)> answered;
  };

  HeadlessOptions options_;
  BackendHost* host_ = nullptr;
  std::thread::id main_thread_;

  mutable std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> queue_;
  // The virtual clock and the tasks waiting on it, by due time (equal times in queued order).
  std::chrono::milliseconds now_{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> waiting_;
  bool ended_ = false;
  bool wake_ = false;
  int exit_code_ = 0;
  bool restart_requested_ = false;

  std::shared_ptr<MainLoopLink> loop_link_ = std::make_shared<MainLoopLink>(this);

  std::map<WindowId, HeadlessWindow*> windows_;
  std::map<std::string, LabelRecord, std::less<>> records_;
  std::vector<Screen> screens_;
  Appearance system_appearance_;
  std::optional<Appearance> app_appearance_;
  std::optional<MenuBar> menu_bar_;
  std::map<std::string, bool, std::less<>> marks_;
  std::vector<std::pair<std::string, MenuRole>> marked_;
  std::vector<ShownDialog> dialogs_;
  std::deque<OpenDialog> open_dialogs_;
  std::deque<bool> queued_answers_;
  std::vector<AboutPanel> about_panels_;

  mutable std::mutex shared_mutex_;  // opener records and failures: any thread
  std::vector<std::string> opened_urls_;
  std::vector<std::string> revealed_files_;
  std::map<std::string, Failure, std::less<>> failures_;
};

}  // namespace shell::headless
