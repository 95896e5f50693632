#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/self_update.h"
#include "shell/semver.h"

namespace shell::updater {

// The largest release description accepted.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{4} << 20;

// A parsed release description (docs/updates.md).
struct Manifest {
  std::string version_text;
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  nlohmann::json platforms;  // an object: target -> {"url", "signature"}
};

// Parses and checks the description's top level. Errors are Manifest errors.
Result<Manifest, UpdateError> parse_manifest(std::string_view body);

// Nothing when the manifest's version is not newer than `current`; otherwise the entry for
// `target` as an Update. A missing entry, address or signature is a Manifest error.
Result<std::optional<Update>, UpdateError> select_update(const Manifest& manifest,
                                                         const Version& current,
                                                         std::string_view target);

// parse_manifest, then select_update.
Result<std::optional<Update>, UpdateError> update_from_manifest(std::string_view body,
                                                                const Version& current,
                                                                std::string_view target);

}  // namespace shell::updater
