#pragma once

#include <chrono>
#include <functional>

namespace shell::gtk {

// The GTK main loop's thread and the one queue of work posted to it. Tasks posted from one
// thread run in the order they were posted (all posts share one queue); a task posted on the
// main thread itself runs at once.
class MainThread {
 public:
  // Records the calling thread as the main thread; called once before the loop runs.
  static void adopt_current_thread();
  [[nodiscard]] static bool is_current();
  // Runs at once on the main thread, else queues; false once the queue is closed.
  static bool post(std::function<void()> task);
  // Always queues, also on the main thread; false once the queue is closed.
  static bool post_later(std::function<void()> task);
  // Queues for the main thread once `delay` has passed (a GLib timeout on the main context);
  // false once the queue is closed. Any thread.
  static bool post_after(std::chrono::milliseconds delay, std::function<void()> task);
  // Whether no posted task waits to run (a snapshot; any thread).
  [[nodiscard]] static bool queue_is_empty();
  // Refuses later posts and releases the queued and waiting tasks unrun (the loop has ended).
  static void close();
};

}  // namespace shell::gtk
