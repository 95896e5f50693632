// A program that restarts itself the way the window shell does after an update: it reads how it
// was started, puts another program at its own path, and restarts. Arguments: the file to report
// to, and the program to put in its place. The report says which program ran after the restart.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "shell/program_restart.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const auto program = shell::read_started_program();
  if (!program) {
    std::ofstream(argv[1]) << "unknown: " << program.error().text;
    return 3;
  }
  std::error_code code;
  std::filesystem::rename(argv[2], program->path, code);
  if (code) {
    // The replacement was put in place before: this is the old program, started again.
    std::ofstream(argv[1]) << "old";
    return 0;
  }
  const auto failed = shell::exec_started_program(*program);
  std::ofstream(argv[1]) << "not restarted: " << failed.error().text;
  return 4;
}
