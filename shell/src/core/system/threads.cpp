#include "shell/threads.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace shell {
namespace {

struct ThreadStart {
  std::optional<std::string> name;
  std::function<void()> body;
};

void* thread_main(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  if (start->name) {
    (void)pthread_setname_np(pthread_self(), start->name->substr(0, 15).c_str());
  }
  start->body();
  return nullptr;
}

std::string system_error_text(int code) {
  return std::strerror(code);
}

}  // namespace

struct StartedThread::Handle {
  pthread_t thread{};
};

StartedThread::StartedThread(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

StartedThread::StartedThread(StartedThread&& other) noexcept : handle_(std::move(other.handle_)) {}

StartedThread::~StartedThread() {
  detach();
}

void StartedThread::join() {
  if (auto handle = std::move(handle_)) {
    (void)pthread_join(handle->thread, nullptr);
  }
}

void StartedThread::detach() {
  if (auto handle = std::move(handle_)) {
    (void)pthread_detach(handle->thread);
  }
}

Result<StartedThread> start_thread(const ThreadSettings& settings, std::function<void()> body) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return Error{system_error_text(error)};
  }
  if (settings.stack_size) {
    if (int error = pthread_attr_setstacksize(&attributes, *settings.stack_size); error != 0) {
      pthread_attr_destroy(&attributes);
      return Error{system_error_text(error)};
    }
  }
  auto start = std::make_unique<ThreadStart>(ThreadStart{settings.name, std::move(body)});
  auto handle = std::make_unique<StartedThread::Handle>();
  const int error = pthread_create(&handle->thread, &attributes, &thread_main, start.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return Error{system_error_text(error)};
  }
  (void)start.release();  // the thread owns it now
  return StartedThread(std::move(handle));
}

}  // namespace shell
