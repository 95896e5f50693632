#pragma once

#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

// How a program ended and what it wrote.
struct ProgramOutcome {
  bool exited = false;  // ended by itself (not by a signal)
  int exit_status = 0;  // when it exited
  std::string standard_output;
  std::string standard_error;
};

// Runs the executable at `path` directly (no shell) with `arguments` after the program name,
// standard input from /dev/null and the environment of this process, and waits for it to end
// while collecting both output streams. Fails, with the system's reason, when the program
// cannot be started. Blocks the calling thread: for the blocking pool only.
Result<ProgramOutcome> run_program_for_output(const std::string& path,
                                              const std::vector<std::string>& arguments);

}  // namespace shell
