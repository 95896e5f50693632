#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace shell::gtk {

// A page call's reply handed straight to the main thread while that thread, still in the
// call's message handler, waits a short while for it. A command body on a worker usually
// answers within microseconds; the reply then leaves with the handler instead of waiting for
// the next turn of the main loop. When the main thread stops waiting first, or tasks posted
// to it before the reply are still queued, the reply goes through the queue as always.
class ReplyHandover {
 public:
  // The main thread will wait for this call's reply.
  void expect();
  // Any thread, with the task that gives the reply: true when the waiting main thread takes
  // it, which it does only when nothing posted to it earlier still waits in its queue
  // (`queue_empty`), so a reply never overtakes what its command posted before it. On false
  // the task goes through the queue; a waiting main thread is told to stop waiting.
  bool offer(std::function<void()>& task, bool queue_empty);
  // The main thread: waits up to `limit` for the reply and gives it. False when it did not
  // come in time or went through the queue.
  bool wait_and_give(std::chrono::microseconds limit);

 private:
  enum State : int { kOpen, kWaiting, kHanding, kHanded, kClosed };
  std::atomic<int> state_{kOpen};
  std::function<void()> task_;
};

// When one page's main thread waits for a reply (main thread only): when no other call of
// the page is unanswered, so a burst never waits, and not for a command whose reply came too
// late last time, until a number of its calls have gone by. That number doubles each time the
// command is late again, up to `kCallsWithoutWaiting`, and a reply in time clears it: a
// command that is slow is seldom waited for, while one that was late once, its worker having
// to be woken, is waited for again soon.
class ReplyWaitPolicy {
 public:
  static constexpr std::chrono::microseconds kWait{50};
  static constexpr unsigned kCallsWithoutWaiting = 16;

  // Asked once per call; a call waited for that is not reported too late came in time.
  [[nodiscard]] bool worth_waiting(const std::string& command);
  void came_too_late(std::string command);

  // The page's unanswered calls: one more when a call comes, one fewer when its reply is
  // given (on the main thread, by the task the counter travels with).
  std::shared_ptr<int> unanswered() const { return unanswered_; }

 private:
  struct Late {
    unsigned skip = 0;    // calls still to go by without waiting
    unsigned next = 1;    // calls to go by after the next late reply
    bool waited = false;  // the last call was waited for again
  };
  std::shared_ptr<int> unanswered_ = std::make_shared<int>(0);
  std::unordered_map<std::string, Late> late_;
};

}  // namespace shell::gtk
