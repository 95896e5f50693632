// The shell's restart after an update: it starts the program that now stands at the path the
// process was started from, not the old file the process still runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/program_restart.h"
#include "unit/updater/updater_test_support.h"

namespace {

using namespace updater_test;

// A successful restart replaces the running process, so the first test gives that job to a
// separate probe program, copied to a temporary path, and reads the report file it leaves behind.
// The other two call the functions in the test process itself, where exec returns only because it
// fails.
TEST(ProgramRestart, TheProgramNowAtTheStartPathRuns) {
  TempDir dir;
  const fs::path program = dir.path() / "bin" / "pellora";
  fs::create_directories(program.parent_path());
  fs::copy_file(PELLORA_RESTART_PROBE, program);
  fs::permissions(program, fs::perms(0755));
  const fs::path replacement = dir.path() / "new-pellora";
  // The script writes its second argument into the file named by its first, so the report shows
  // both that the new program ran and that it received the original arguments.
  write_file(replacement, "#!/bin/sh\nprintf 'new %s' \"$2\" > \"$1\"\n");
  fs::permissions(replacement, fs::perms(0755));
  const fs::path report = dir.path() / "report";

  const auto result = run({program.string(), report.string(), replacement.string()});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(read_file(report), "new " + replacement.string())
      << "the restart ran the program that was replaced, with other arguments, or not at all";
}

TEST(ProgramRestart, StartedProgramIsThisProcess) {
  const auto program = shell::read_started_program();
  ASSERT_TRUE(program.ok()) << program.error().text;
  // On Linux this link names the file the process is running.
  EXPECT_EQ(program->path, fs::read_symlink("/proc/self/exe"));
  ASSERT_FALSE(program->arguments.empty());
  EXPECT_EQ(fs::path(program->arguments.front()).filename(), program->path.filename());
}

TEST(ProgramRestart, AnUnknownProgramIsAnError) {
  EXPECT_FALSE(shell::exec_started_program({}).ok());
  const auto missing = shell::exec_started_program({"/nonexistent/pellora", {"pellora"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text.find("could not be started again"), std::string::npos);
}

}  // namespace
