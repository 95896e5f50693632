#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/result.h"

namespace shell {

struct ThreadSettings {
  std::optional<std::string> name;        // at most 15 bytes are shown by the system
  std::optional<std::size_t> stack_size;  // nothing: the system's default
};

// An operating-system thread that is either joined or detached exactly once.
class StartedThread {
 public:
  StartedThread(StartedThread&& other) noexcept;
  StartedThread& operator=(StartedThread&&) = delete;
  ~StartedThread();  // detaches a thread that was neither joined nor detached

  void join();
  void detach();

 private:
  struct Handle;  // the system's handle of the thread (threads.cpp)
  friend Result<StartedThread> start_thread(const ThreadSettings&, std::function<void()>);
  explicit StartedThread(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;  // empty once joined or detached
};

// Starts `body` on a new thread; failure to start is an error value naming the system error.
Result<StartedThread> start_thread(const ThreadSettings& settings, std::function<void()> body);

}  // namespace shell
