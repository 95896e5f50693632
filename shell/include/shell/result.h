#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "shell/log.h"

namespace shell {

// A failure as a value: the text says what went wrong, for people.
struct Error {
  std::string text;
};

// Ends the process at once with `message` on standard error: for broken invariants only.
[[noreturn]] inline void fatal(const std::string& message) {
  log_line(message);
  std::_Exit(101);
}

// Either a value or an error; the expected-style result of every fallible shell operation.
// The error is an Error, or a richer type with a `text` for people where callers decide by
// more than the text (the self-update service's UpdateError).
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->checked(); }

  [[nodiscard]] const E& error() const {
    if (ok()) {
      fatal("Result::error() called on a value");
    }
    return std::get<1>(state_);
  }

 private:
  T& checked() {
    if (!ok()) {
      fatal("Result::value() called on an error: " + std::get<1>(state_).text);
    }
    return std::get<0>(state_);
  }
  std::variant<T, E> state_;
};

// A result without a value: success or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const E& error() const {
    if (!failed_) {
      fatal("Result::error() called on success");
    }
    return error_;
  }

 private:
  E error_;
  bool failed_ = false;
};

}  // namespace shell
