#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace pellora::testing {

// The three programs as the system's osascript receives them, written out independently of
// the program's own constants.
inline const std::string kListApplications =
    "tell application \"System Events\" to get name of every application process whose "
    "background only is false";
inline const std::string kAskSafari =
    "tell application \"Safari\" to if (count of windows) > 0 then return URL of current tab of "
    "front window";
inline const std::string kAskChrome =
    "tell application \"Google Chrome\" to if (count of windows) > 0 then return URL of active "
    "tab of front window";

// What a stand-in answers to one program.
struct StandInAnswer {
  std::string out;
  std::string err;
  int status = 0;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Writes an executable file atomically, so that another test process running it at the same
// moment sees either the old or the new one.
inline void write_executable(const std::filesystem::path& path, std::string_view text) {
  const auto temporary = path.string() + ".tmp." + std::to_string(::getpid());
  write_file(temporary, text);
  std::filesystem::permissions(
      temporary, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                     std::filesystem::perms::others_exec);
  std::filesystem::rename(temporary, path);
}

// A stand-in AppleScript runner in `directory`: "run" answers each of the three programs as
// told (anything else exits 99) and appends "<argument count>|<arguments...>" to "calls".
class StandInRunner {
 public:
  explicit StandInRunner(std::filesystem::path directory) : directory_(std::move(directory)) {
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    write_file(directory_ / "calls", "");
    write_executable(directory_ / "run", R"sh(#!/bin/sh
dir=$(dirname "$0")
line="$#"
for argument in "$@"; do line="$line|$argument"; done
printf '%s\n' "$line" >> "$dir/calls"
for n in 0 1 2; do
  if [ -f "$dir/program-$n" ] && [ "$2" = "$(cat "$dir/program-$n")" ]; then
    cat "$dir/out-$n"
    cat "$dir/err-$n" >&2
    exit "$(cat "$dir/status-$n")"
  fi
done
echo "the stand-in was not told about this program" >&2
exit 99
)sh");
  }
  ~StandInRunner() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  StandInRunner(const StandInRunner&) = delete;
  StandInRunner& operator=(const StandInRunner&) = delete;

  void answer(const std::string& program, const StandInAnswer& answer) {
    const int n = program == kListApplications ? 0 : program == kAskSafari ? 1 : 2;
    const std::string suffix = "-" + std::to_string(n);
    write_file(directory_ / ("program" + suffix), program);
    write_file(directory_ / ("out" + suffix), answer.out);
    write_file(directory_ / ("err" + suffix), answer.err);
    write_file(directory_ / ("status" + suffix), std::to_string(answer.status));
  }

  // The programs run so far, each as "2|-e|<program>" when called as osascript is.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::string text = read_file(directory_ / "calls");
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
      lines.push_back(text.substr(start, at - start));
      start = at + 1;
    }
    return lines;
  }

  [[nodiscard]] std::filesystem::path executable() const { return directory_ / "run"; }

 private:
  std::filesystem::path directory_;
};

inline std::string osascript_call(const std::string& program) {
  return "2|-e|" + program;
}

}  // namespace pellora::testing
