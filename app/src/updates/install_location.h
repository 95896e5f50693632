#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pellora {

// Why the bundle at `bundle` cannot be replaced where it lies, or nothing when it can: a
// translocated copy, another drive, or a folder this process cannot write. The write probe
// ".pellora-update-check-<pid>" is created exclusively in the bundle's folder and removed at
// once; a probe that already exists counts as writable.
std::optional<std::string> install_location_problem(const std::filesystem::path& bundle,
                                                    std::int64_t process_id);

// The bundle whose Contents/MacOS folder holds the executable (an absolute path): the folder
// three levels up, when the two between are "Contents" and "MacOS" and its extension is exactly
// "app". Nothing otherwise. Pure.
std::optional<std::filesystem::path> executable_bundle(const std::filesystem::path& executable);

}  // namespace pellora
