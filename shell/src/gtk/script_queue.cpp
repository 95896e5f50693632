/*
 * Feeds a web view its scripts in order, with a bounded number out at once. Entries join at the
 * back, and hand_over takes them from the front when a script is added, one finishes or a new
 * document commits. A completion finds the queue through its Link.
 */
#include "gtk/script_queue.h"

#include <algorithm>
#include <utility>

namespace shell::gtk {

struct ScriptQueue::Link {
  std::weak_ptr<ScriptQueue*> queue;
  std::uint64_t generation;
};

ScriptQueue::ScriptQueue(WebKitWebView* view)
    : view_(view), self_(std::make_shared<ScriptQueue*>(this)) {}

ScriptQueue::~ScriptQueue() {
  *self_ = nullptr;
  // Waiting tasks still run, while scripts are dropped. self_ is nulled first, so a handle used by
  // a task already finds the queue gone.
  for (Entry& entry : waiting_) {
    if (entry.then) {
      std::exchange(entry.then, nullptr)();
    }
  }
}

void ScriptQueue::run(std::string script, std::optional<std::string> slot) {
  if (slot) {
    auto same = std::find_if(waiting_.begin(), waiting_.end(),
                             [&slot](const Entry& entry) { return entry.slot == slot; });
    if (same != waiting_.end()) {
      same->script = std::move(script);
      return;
    }
  }
  waiting_.push_back(Entry{std::move(script), std::move(slot), nullptr});
  hand_over();
}

void ScriptQueue::after_waiting(std::function<void()> task) {
  // Scripts in flight do not hold the task back: being handed over is enough.
  if (waiting_.empty()) {
    task();
    return;
  }
  waiting_.push_back(Entry{std::string(), std::nullopt, std::move(task)});
}

void ScriptQueue::document_changed() {
  ++generation_;
  in_flight_ = 0;
  hand_over();
}

void ScriptQueue::hand_over() {
  // With A and B in flight and C and a task waiting, one completion sends C, then runs the task,
  // which needs no free place.
  while (!waiting_.empty()) {
    if (waiting_.front().then) {
      // Taken out before it runs, since the task may itself add to the queue.
      auto then = std::move(waiting_.front().then);
      waiting_.pop_front();
      then();
      continue;
    }
    if (in_flight_ >= kInFlight) {
      return;
    }
    const std::string script = std::move(waiting_.front().script);
    waiting_.pop_front();
    ++in_flight_;
    auto* link = new Link{self_, generation_};
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, &ScriptQueue::on_finished, link);
  }
}

void ScriptQueue::on_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Link> link(static_cast<Link*>(data));
  // The outcome is not wanted: a script that failed or threw is simply done.
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value != nullptr) {
    g_object_unref(value);
  }
  auto self = link->queue.lock();
  if (self && *self != nullptr) {
    (*self)->finished(link->generation);
  }
}

void ScriptQueue::finished(std::uint64_t generation) {
  // A completion from an older document must not free a place counted for the current one.
  if (generation != generation_ || in_flight_ == 0) {
    return;
  }
  --in_flight_;
  hand_over();
}

}  // namespace shell::gtk
