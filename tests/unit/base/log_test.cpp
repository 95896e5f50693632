/*
 * Captures standard error to check what the log functions write: first the exact text of single
 * messages, then the output of several threads sharing one channel, which must split back into
 * whole lines.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/log.h"

namespace shell {
namespace {

struct LineCase {
  const char* name;
  // Empty selects log_line instead of a LogChannel.
  std::string_view prefix;
  std::string_view message;
  std::string expected;
};

// Each channel writes its prefix, the message as given and one line end; the plain log adds
// nothing but the line end.
TEST(Log, ChannelsWritePrefixMessageAndOneLineEnd) {
  const LineCase cases[] = {
      {"plain", "", "could not open the settings window: gone",
       "could not open the settings window: gone\n"},
      {"updater", "[pellora] updater: ", "no update", "[pellora] updater: no update\n"},
      {"program", "[pellora] ", "opening the installer download: https://h/x",
       "[pellora] opening the installer download: https://h/x\n"},
      {"empty message", "[p] ", "", "[p] \n"},
      {"message with its own line end", "[p] ", "a\nb", "[p] a\nb\n"},
      {"format characters are text", "", "%s %d %%", "%s %d %%\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    if (c.prefix.empty()) {
      log_line(c.message);
    } else {
      LogChannel(c.prefix)(c.message);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected) << c.name;
  }
}

TEST(Log, LinesOfManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  const LogChannel channel("[test] ");
  ::testing::internal::CaptureStderr();
  {
    // The threads join when this vector goes out of scope, so every line is written before the
    // captured output is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&channel, t] {
        // Each thread has its own letter, so a line mixed from two threads is noticed even when
        // its length is right.
        const std::string message = std::string(200, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) {
          channel(message);
        }
      });
    }
  }
  std::istringstream output(::testing::internal::GetCapturedStderr());
  int count = 0;
  for (std::string line; std::getline(output, line); ++count) {
    // 7 characters of prefix plus 200 of message.
    ASSERT_EQ(line.size(), 207U) << line;
    ASSERT_EQ(line.substr(0, 7), "[test] ");
    ASSERT_EQ(line.find_first_not_of(line[7], 7), std::string::npos) << line;
  }
  // Catches lines lost whole, which the checks in the loop can't notice: 8 * 300 = 2400 are due.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace shell
