#include "shell/startup_trace.h"

#include <time.h>

#include <atomic>
#include <cstdio>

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
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double ms = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  std::fprintf(stderr, "startup-trace %.3f %.*s\n", ms, static_cast<int>(what.size()), what.data());
}

}  // namespace shell
