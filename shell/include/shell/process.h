#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

// Starts the program `argv[0]` with `argv` in a session of its own, its standard streams on
// /dev/null, and does not wait for it: it outlives this process and its terminal. Fails, with
// the system's reason, when it cannot be started.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// This process's id.
std::int64_t current_process_id();

// Whether a new file can be made in `folder`: creates the file `name` there and removes it
// again. An existing file of that name counts as made (a probe left by an earlier run).
bool folder_takes_new_file(const std::filesystem::path& folder, const std::string& name);

}  // namespace shell
