#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/result.h"

namespace shell {

namespace detail {

// Counts the runtime's blocking-pool threads that wait on a channel, so that a test's main
// loop can tell "everything waits for outside input" from "work is still running". A channel
// receive on any other thread counts nothing (`current_park_counter()` is null there).
class ParkCounter;
ParkCounter* current_park_counter();
void park(ParkCounter* counter);
void unpark(ParkCounter* counter);

template <class T>
struct OneshotState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sent = false;         // a value was sent (it may already have been taken)
  bool sender_gone = false;  // every sender copy was released without sending
  bool taken = false;        // the receiver took the value
  bool receiver_alive = true;
  ParkCounter* parked = nullptr;  // set while the receiver waits on a blocking-pool thread

  // Under `mutex`: the waiting receiver stops counting as parked, by whoever wakes it.
  void wake_locked() {
    if (parked != nullptr) {
      unpark(parked);
      parked = nullptr;
    }
    changed.notify_all();
  }
};

template <class T>
struct SenderCore {
  explicit SenderCore(std::shared_ptr<OneshotState<T>> s) : state(std::move(s)) {}
  SenderCore(const SenderCore&) = delete;
  SenderCore& operator=(const SenderCore&) = delete;
  ~SenderCore() {
    std::lock_guard lock(state->mutex);
    if (!state->sent) {
      state->sender_gone = true;
      state->wake_locked();
    }
  }
  std::shared_ptr<OneshotState<T>> state;
};

}  // namespace detail

template <class T>
class Receiver;

// The sending end of a one-shot channel. Copies share one channel (so a sender can travel in a
// copyable task); the channel closes when the last copy is released without having sent.
template <class T>
class Sender {
 public:
  Sender() = default;

  // Sends the one value; never blocks. True when the receiver still exists to take it; false
  // when it is gone (the value is discarded) or a value was already sent (this one is dropped).
  bool send(T value) const {
    if (!core_) {
      return false;
    }
    auto& state = *core_->state;
    std::lock_guard lock(state.mutex);
    if (state.sent) {
      return false;
    }
    state.sent = true;
    const bool delivered = state.receiver_alive;
    if (delivered) {
      state.value.emplace(std::move(value));
    }
    state.wake_locked();
    return delivered;
  }

  [[nodiscard]] bool valid() const { return static_cast<bool>(core_); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> oneshot();
  explicit Sender(std::shared_ptr<detail::SenderCore<T>> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::SenderCore<T>> core_;
};

// The receiving end of a one-shot channel; move-only.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Blocks until the value arrives and returns it. Fails at once when every sender was released
  // without sending (also when that happened before the call), and when the value was taken.
  Result<T> receive() {
    if (!state_) {
      return Error{"the channel has no receiver"};
    }
    auto& state = *state_;
    std::unique_lock lock(state.mutex);
    if (!ready_locked(state)) {
      detail::ParkCounter* counter = detail::current_park_counter();
      if (counter != nullptr) {
        detail::park(counter);
        state.parked = counter;
      }
      state.changed.wait(lock, [&] { return ready_locked(state); });
      if (state.parked != nullptr) {
        detail::unpark(state.parked);
        state.parked = nullptr;
      }
    }
    return take_locked(state);
  }

  // The value when it is there, an error when the channel failed, nothing while it is pending.
  std::optional<Result<T>> try_receive() {
    if (!state_) {
      return Result<T>(Error{"the channel has no receiver"});
    }
    std::lock_guard lock(state_->mutex);
    if (!ready_locked(*state_)) {
      return std::nullopt;
    }
    return take_locked(*state_);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> oneshot();
  explicit Receiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  static bool ready_locked(const detail::OneshotState<T>& state) {
    return state.value.has_value() || state.sender_gone || state.taken;
  }
  static Result<T> take_locked(detail::OneshotState<T>& state) {
    if (state.value) {
      T value = std::move(*state.value);
      state.value.reset();
      state.taken = true;
      return value;
    }
    if (state.taken) {
      return Error{"the value was already received"};
    }
    return Error{"the sender was dropped without sending"};
  }
  void release() {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->value.reset();
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

// A new one-shot channel: one value travels from the sender to the receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  auto core = std::make_shared<detail::SenderCore<T>>(state);
  return {Sender<T>(std::move(core)), Receiver<T>(std::move(state))};
}

}  // namespace shell
