#include "gtk/main_thread.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace shell::gtk {
namespace {

std::atomic<std::thread::id> main_id{};
std::mutex queue_lock;
std::deque<std::function<void()>> queue;
// True from the post that adds the idle source until drain() finds the queue empty, so a burst of
// posts shares one source.
bool drain_scheduled = false;
bool closed = false;

// Tasks waiting for their timeout, by number; each holds a reference to its source.
struct WaitingTask {
  GSource* source;
  std::function<void()> task;
};
std::map<std::uintptr_t, WaitingTask> waiting;
std::uintptr_t last_waiting = 0;

// How long one turn of the loop runs posted tasks before it lets input and drawing in.
constexpr gint64 kSliceMicroseconds = 4000;

// Below the toolkit's drawing and the web engine's own message handling and timers, which
// all run above the default idle priority: a source that stays ready at a higher priority
// keeps every lower one from running at all, so a long queue of posted tasks would otherwise
// hold back the pages' messages and every repaint until it is empty.
constexpr gint kDrainPriority = GDK_PRIORITY_REDRAW + 10;

gboolean drain(gpointer /*unused*/) {
  const gint64 until = g_get_monotonic_time() + kSliceMicroseconds;
  for (;;) {
    if (g_get_monotonic_time() >= until) {
      return G_SOURCE_CONTINUE;  // the rest runs on the next turn, after pending events
    }
    std::function<void()> task;
    {
      std::lock_guard lock(queue_lock);
      if (queue.empty()) {
        drain_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(queue.front());
      queue.pop_front();
    }
    task();
  }
}

gboolean fire(gpointer number) {
  std::function<void()> task;
  GSource* source = nullptr;
  {
    std::lock_guard lock(queue_lock);
    const auto found = waiting.find(reinterpret_cast<std::uintptr_t>(number));
    if (found == waiting.end()) {
      return G_SOURCE_REMOVE;
    }
    task = std::move(found->second.task);
    source = found->second.source;
    waiting.erase(found);
  }
  g_source_unref(source);
  task();
  return G_SOURCE_REMOVE;
}

}  // namespace

void MainThread::adopt_current_thread() {
  main_id.store(std::this_thread::get_id());
}

bool MainThread::is_current() {
  return main_id.load() == std::this_thread::get_id();
}

bool MainThread::post(std::function<void()> task) {
  if (is_current()) {
    task();
    return true;
  }
  return post_later(std::move(task));
}

bool MainThread::post_later(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_lock);
    if (closed) {
      return false;
    }
    queue.push_back(std::move(task));
    schedule = !std::exchange(drain_scheduled, true);
  }
  if (schedule) {
    g_idle_add_full(kDrainPriority, &drain, nullptr, nullptr);
  }
  return true;
}

bool MainThread::queue_is_empty() {
  std::lock_guard lock(queue_lock);
  return queue.empty();
}

bool MainThread::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(queue_lock);
  if (closed) {
    return false;
  }
  const auto milliseconds = static_cast<guint>(std::max<std::int64_t>(0, delay.count()));
  GSource* source = g_timeout_source_new(milliseconds);
  const std::uintptr_t number = ++last_waiting;
  g_source_set_callback(source, &fire, reinterpret_cast<gpointer>(number), nullptr);
  waiting.emplace(number, WaitingTask{source, std::move(task)});
  g_source_attach(source, nullptr);  // the main context, from any thread
  return true;
}

void MainThread::close() {
  std::deque<std::function<void()>> released;
  std::map<std::uintptr_t, WaitingTask> released_waiting;
  {
    std::lock_guard lock(queue_lock);
    closed = true;
    released.swap(queue);
    released_waiting.swap(waiting);
  }
  for (auto& [number, entry] : released_waiting) {
    (void)number;
    g_source_destroy(entry.source);
    g_source_unref(entry.source);
  }
}

}  // namespace shell::gtk
