#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace shell {

// The program's diagnostic lines: plain text on standard error, one line per call, no levels.

// Writes `line` and a line end to standard error in one write and flushes it, so that lines of
// different threads never interleave. Any thread.
inline void log_line(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  (void)std::fwrite(whole.data(), 1, whole.size(), stderr);
  (void)std::fflush(stderr);
}

// A named channel of the log: every line it writes begins with its prefix.
class LogChannel {
 public:
  constexpr explicit LogChannel(std::string_view prefix) : prefix_(prefix) {}

  // Writes the prefix followed by `message` as one line (log_line). Any thread.
  void operator()(std::string_view message) const {
    std::string line;
    line.reserve(prefix_.size() + message.size());
    line.append(prefix_);
    line.append(message);
    log_line(line);
  }

  [[nodiscard]] constexpr std::string_view prefix() const { return prefix_; }

 private:
  std::string_view prefix_;
};

}  // namespace shell
