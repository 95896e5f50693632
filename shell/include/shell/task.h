#pragma once

#include <coroutine>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "shell/result.h"

namespace shell {

namespace detail {

// Where a suspended coroutine continues. A scheduler that can no longer run work (its runtime
// is shutting down) destroys `root`, the outermost frame of the chain, which releases every
// frame and every value the chain holds.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void schedule(std::coroutine_handle<> resume, std::coroutine_handle<> root) = 0;

 protected:
  Scheduler() = default;
};

struct PromiseBase {
  Scheduler* scheduler = nullptr;
  std::coroutine_handle<> root;
  std::coroutine_handle<> continuation;
  std::exception_ptr exception;
  bool detached = false;  // started by a runtime: the frame frees itself at its end
};

// Writes why a detached task ended by an exception; the task's values are released as usual.
void report_detached_failure(const std::exception_ptr& exception);

struct FinalAwaiter {
  bool await_ready() noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
    PromiseBase& promise = handle.promise();
    if (promise.continuation) {
      return promise.continuation;
    }
    if (promise.detached) {
      if (promise.exception) {
        report_detached_failure(promise.exception);
      }
      handle.destroy();
    }
    return std::noop_coroutine();
  }
  void await_resume() noexcept {}
};

template <class T>
struct ValuePromise : PromiseBase {
  std::optional<T> value;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (exception) {
      std::rethrow_exception(exception);
    }
    return std::move(*value);
  }
};

struct VoidPromise : PromiseBase {
  void return_void() {}
  void take() {
    if (exception) {
      std::rethrow_exception(exception);
    }
  }
};

}  // namespace detail

class Runtime;

// A lazy coroutine producing a T. It starts when it is awaited (co_await inside another Task),
// handed to `Runtime::spawn`, or driven by `block_on`, and continues on the threads of whatever
// started it. Exceptions travel to the awaiting task; a spawned task that ends by one is
// reported on standard error and its values are released.
template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type
      : std::conditional_t<std::is_void_v<T>, detail::VoidPromise, detail::ValuePromise<T>> {
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    detail::FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { this->exception = std::current_exception(); }
  };

  Task() = default;
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) {
        handle_.destroy();
      }
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) {
      handle_.destroy();
    }
  }

  [[nodiscard]] bool valid() const { return static_cast<bool>(handle_); }

  // Awaiting: the child runs at once on the awaiting thread and hands control back at its end.
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
    detail::PromiseBase& parent_promise = parent.promise();
    promise_type& promise = handle_.promise();
    promise.scheduler = parent_promise.scheduler;
    promise.root = parent_promise.root;
    promise.continuation = parent;
    return handle_;
  }
  T await_resume() { return handle_.promise().take(); }

  // For the runtime and block_on: gives up ownership of the frame.
  std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace shell
