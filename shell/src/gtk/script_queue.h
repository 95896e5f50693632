#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace shell::gtk {

// The scripts one web view is asked to run, handed to its web process a few at a time. A page
// that makes the program send scripts faster than its web process runs them would otherwise
// queue them all there, and a script sent later (a menu command) would wait behind every one.
// Scripts run in the order they were asked for. A script given a slot replaces the script of
// the same slot that is still waiting here, in that one's place: only the newest matters.
// Main thread only.
class ScriptQueue {
 public:
  // Scripts handed to the web process whose completion has not been reported yet.
  static constexpr std::size_t kInFlight = 2;

  explicit ScriptQueue(WebKitWebView* view);
  ~ScriptQueue();
  ScriptQueue(const ScriptQueue&) = delete;
  ScriptQueue& operator=(const ScriptQueue&) = delete;

  void run(std::string script, std::optional<std::string> slot);
  // Runs `task` once every script asked for before it has been handed to the web process (at
  // once when none waits): a call's reply given this way reaches the page after the scripts
  // its command had the window run before it replied. Tasks still waiting when the queue goes
  // run then.
  void after_waiting(std::function<void()> task);
  // What finds this queue from a task that may run after the queue is gone.
  [[nodiscard]] std::weak_ptr<ScriptQueue*> handle() const { return self_; }
  // A new document committed: what was in flight belonged to the old one, whose completions
  // may never come; they no longer hold the queue back.
  void document_changed();

  // Scripts and tasks not handed over yet.
  [[nodiscard]] std::size_t waiting() const { return waiting_.size(); }
  [[nodiscard]] std::size_t in_flight() const { return in_flight_; }

 private:
  struct Entry {
    std::string script;
    std::optional<std::string> slot;
    std::function<void()> then;  // set for a task run in the scripts' order, not a script
  };
  struct Link;  // what a completion finds the queue by, after the queue may be gone

  static void on_finished(GObject* source, GAsyncResult* result, gpointer data);
  void finished(std::uint64_t generation);
  void hand_over();

  WebKitWebView* view_;
  std::deque<Entry> waiting_;
  std::size_t in_flight_ = 0;
  std::uint64_t generation_ = 0;
  std::shared_ptr<ScriptQueue*> self_;
};

}  // namespace shell::gtk
