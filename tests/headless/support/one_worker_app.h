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

// Whether the command settles `call` while the main loop does not run (only a free worker can
// settle it), waiting up to ten seconds. Its answer then waits for the loop.
inline bool settled_without_the_loop(const shell::headless::PendingCall& call) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!call.settled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return call.settled();
}

}  // namespace pellora::testing
