#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pellora {

// The bundle the executable lies in: the first of `executable` and its ancestors, nearest
// first, whose extension is "app". Pure.
std::optional<std::filesystem::path> enclosing_bundle(const std::filesystem::path& executable);

// Why the bundle at `bundle` cannot be replaced where it lies, or nothing when it can: a
// translocated copy, another drive, or a folder this process cannot write. The write probe
// ".pellora-update-check-<pid>" is created exclusively in the bundle's folder and removed at
// once; a probe that already exists counts as writable.
std::optional<std::string> install_location_problem(const std::filesystem::path& bundle,
                                                    std::int64_t process_id);

// The bundle that holds the executable at Contents/MacOS, when the folder three levels up is
// one (its extension is exactly "app"). Pure.
std::optional<std::filesystem::path> executable_bundle(const std::filesystem::path& executable);

}  // namespace pellora
