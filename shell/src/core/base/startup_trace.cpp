#include "shell/startup_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "shell/log.h"

namespace shell {
namespace {

std::atomic<bool> tracing{false};

}  // namespace

void enable_startup_trace() {
  tracing.store(true);
}

void startup_mark(std::string_view what) {
  if (!tracing.load(std::memory_order_relaxed)) {
    return;
  }
  // The steady clock is the system's monotonic clock, the one process start times are read
  // against.
  const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(since_boot).count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.3f", ms);
  log_line("startup-trace " + std::string(stamp) + " " + std::string(what));
}

}  // namespace shell
