#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "updates/update_service.h"

namespace pellora {

// The helper that starts the new version once this process is gone: it waits for the process
// id in $0 to disappear (looking every 0.2 s), waits 0.3 s more and starts the program of the
// bundle in $1. The paths are arguments, never part of the script text.
inline constexpr std::string_view kRelaunchScript =
    "while kill -0 \"$0\" 2>/dev/null; do sleep 0.2; done; sleep 0.3; "
    "exec \"$1/Contents/MacOS/pellora\"";

// "/bin/sh", "-c", the script, the process id and the bundle path. Pure.
std::vector<std::string> relaunch_command(std::int64_t process_id,
                                          const std::filesystem::path& bundle);

// Starts the new version after this process: the helper above, then the shell's exit with
// code 0; the shell's restart when the bundle cannot be found or the helper cannot start.
// `executable` is the program's path as read before the installation: afterwards the running
// executable lies in the folder the old bundle was moved to (and removed from).
void relaunch(const shell::AppHandle& app, const UpdatePlatform& platform,
              const std::optional<std::filesystem::path>& executable);

}  // namespace pellora
