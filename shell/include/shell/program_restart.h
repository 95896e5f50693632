#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

// The program as this process started it: the path of its file and its command line.
struct StartedProgram {
  std::filesystem::path path;
  std::vector<std::string> arguments;
};

// Reads the program's path and command line from the process's own records. Read it at start:
// an update may later put a new program at that path, and the running one's own record then
// names the old, removed file.
Result<StartedProgram> read_started_program();

// Replaces this process with the program that now stands at `program.path`, with the same
// command line. Returns only when that fails.
Result<void> exec_started_program(const StartedProgram& program);

}  // namespace shell
