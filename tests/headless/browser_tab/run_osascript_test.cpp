#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "browser_tab/stand_in_scripts.h"
#include "commands/browser_tab.h"

namespace pellora::testing {
namespace {

namespace fs = std::filesystem;

// Each test writes its own runner into a folder of its own.
class RunOsascriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = fs::path(PELLORA_BINARY_DIR) / "stand-ins" / "run-osascript" /
                 (std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  std::string runner(std::string_view body) {
    const fs::path path = directory_ / "osascript";
    write_executable(path, "#!/bin/sh\n" + std::string(body));
    return path.string();
  }

  fs::path directory_;
};

TEST_F(RunOsascriptTest, TheProgramIsOneArgumentAfterDashE) {
  // Quotes, semicolons and substitutions reach the runner untouched: no shell reads them.
  const std::string marker = (directory_ / "touched").string();
  const std::string program = "tell \"x\"; $(touch " + marker + ") `touch " + marker + "` * |";
  const auto path = runner(R"(printf '%s|' "$#" "$1" "$2")");
  const auto result = run_osascript(program, path);
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(*result, "2|-e|" + program + "|");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RunOsascriptTest, OutcomesOfTheRunner) {
  const struct {
    const char* body;
    bool ok;
    std::string text;
  } cases[] = {
      {"printf '  https://a.example/ \\n\\n'", true, "https://a.example/"},
      {"printf ''", true, ""},
      // Invalid UTF-8 is replaced; white space around it is trimmed.
      {"printf '\\342\\200\\203x\\377\\n'", true, "x\xEF\xBF\xBD"},
      // Standard error is not the output of a successful run.
      {"echo warning >&2; echo out", true, "out"},
      {"echo out; echo ' denied ' >&2; exit 1", false, "denied"},
      {"echo out; exit 3", false, "AppleScript failed"},
      {"echo '\\t' >&2; exit 1", false, "AppleScript failed"},
      // Ended by a signal: not a normal exit, whatever it printed.
      {"echo out; echo killed >&2; kill -9 $$", false, "killed"},
      {"echo out; kill -9 $$", false, "AppleScript failed"},
  };
  for (const auto& c : cases) {
    const auto result = run_osascript("ignored", runner(c.body));
    ASSERT_EQ(result.ok(), c.ok) << c.body;
    EXPECT_EQ(c.ok ? *result : result.error().text, c.text) << c.body;
  }
}

TEST_F(RunOsascriptTest, LargeOutputOnBothStreamsIsReadWhole) {
  // More than a pipe holds on each stream, written alternately: reading one stream to its end
  // before the other would stall both programs.
  const auto path = runner(
      "i=0; while [ $i -lt 2000 ]; do echo "
      "'0123456789012345678901234567890123456789012345678901234567890123456789012345678'; "
      "echo 'e123456789012345678901234567890123456789012345678901234567890123456789012345678' "
      ">&2; i=$((i+1)); done");
  const auto result = run_osascript("ignored", path);
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(result->size(), 2000u * 80u - 1u);  // the last newline is trimmed
}

TEST_F(RunOsascriptTest, ARunnerThatCannotStartIsTheLaunchFailure) {
  const std::string missing = (directory_ / "no-such-runner").string();
  const auto result = run_osascript("ignored", missing);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text.find(missing), std::string::npos) << result.error().text;
  EXPECT_NE(result.error().text.find("No such file"), std::string::npos) << result.error().text;

  // Present but not executable.
  const fs::path plain = directory_ / "not-executable";
  write_file(plain, "#!/bin/sh\necho no\n");
  const auto refused = run_osascript("ignored", plain.string());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text.find("ermission denied"), std::string::npos)
      << refused.error().text;
}

}  // namespace
}  // namespace pellora::testing
