#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/pellora_app_fixture.h"

namespace pellora::testing {

// The program on a runtime of one worker, for tests that prove no command holds that worker
// while it waits for the main thread.
inline std::unique_ptr<shell::headless::HeadlessApp> launch_with_one_worker() {
  shell::AppBuilder builder = make_app_builder();
  builder.runtime_options(shell::RuntimeOptions{.worker_threads = 1});
  auto launched = shell::headless::HeadlessApp::launch(
      std::move(builder), make_app_context(builtin_page_table()), {}, handle_run_event);
  if (!launched.ok()) {
    ADD_FAILURE() << launched.error().text;
    return nullptr;
  }
  return std::move(*launched);
}

// Whether `call` is answered while the main loop does not run (only a free worker can answer
// it), waiting up to ten seconds.
inline bool answered_without_the_loop(const shell::headless::PendingCall& call) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!call.reply() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return call.reply().has_value();
}

}  // namespace pellora::testing
