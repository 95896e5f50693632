/*
 * Reads from Linux's /proc how the running process was started, and later replaces that process
 * with a new run of the same path and arguments.
 */
#include "shell/program_restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

namespace shell {

Result<StartedProgram> read_started_program() {
  StartedProgram program;
  std::error_code code;
  // Linux adds " (deleted)" to this link once the running file is unlinked, so the path has to be
  // read before an update replaces the program.
  program.path = std::filesystem::read_symlink("/proc/self/exe", code);
  if (code || program.path.empty()) {
    return Error{"the program's own path is unknown: " + code.message()};
  }
  // The arguments, each ended by a NUL (a last one without its NUL counts too).
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(file, argument, '\0');) {
    program.arguments.push_back(std::move(argument));
  }
  if (program.arguments.empty()) {
    return Error{"the program's own command line is unknown"};
  }
  return program;
}

Result<void> exec_started_program(const StartedProgram& program) {
  if (program.path.empty() || program.arguments.empty()) {
    return Error{"the program's own command line is unknown"};
  }
  // A copy, because execv takes pointers to non-const characters; argv points into it, so it must
  // stay unchanged until the call.
  std::vector<std::string> arguments = program.arguments;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  ::execv(program.path.c_str(), argv.data());
  // Reached only when execv failed, since a successful call does not return.
  return Error{"the program could not be started again: " + std::string(std::strerror(errno))};
}

}  // namespace shell
