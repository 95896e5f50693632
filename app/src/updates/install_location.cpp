/*
 * Works out which bundle an executable belongs to and whether that bundle can be replaced where it
 * lies. The tests on the path text come before the write probe, so a translocated copy or a bundle
 * under /Volumes/ is refused without a file being created.
 */
#include "updates/install_location.h"

#include <string_view>

#include "shell/process.h"
#include "shell/utf8.h"
#include "updates/update_failure.h"

namespace pellora {
namespace {

bool is_bundle(const std::filesystem::path& path) {
  return path.extension() == ".app";
}

// The probe's verdict: nothing when the folder is writable.
std::optional<std::string> probe_folder(const std::filesystem::path& folder,
                                        std::int64_t process_id) {
  if (shell::folder_takes_new_file(folder, ".pellora-update-check-" + std::to_string(process_id))) {
    return std::nullopt;
  }
  // The root folder "/" has no last component, so the whole path is named instead.
  const auto last = folder.filename();
  return write_probe_reason(shell::to_valid_utf8(last.empty() ? folder.native() : last.native(),
                                                 shell::Utf8Replacement::each_byte));
}

}  // namespace

std::optional<std::string> install_location_problem(const std::filesystem::path& bundle,
                                                    std::int64_t process_id) {
  // This text serves only the two searches below; the folder to probe is taken from the unchanged
  // path.
  const std::string text = shell::to_valid_utf8(bundle.native(), shell::Utf8Replacement::each_byte);
  if (text.find("/AppTranslocation/") != std::string::npos) {
    return std::string(kTranslocationReason);
  }
  if (std::string_view(text).starts_with("/Volumes/")) {
    return std::string(kOtherDriveReason);
  }
  const auto folder = bundle.parent_path();
  // A bare "Pellora.app" has no parent folder to probe, and no problem is reported for it.
  if (folder.empty()) {
    return std::nullopt;
  }
  return probe_folder(folder, process_id);
}

std::optional<std::filesystem::path> executable_bundle(const std::filesystem::path& executable) {
  const std::filesystem::path normal = executable.lexically_normal();
  if (!normal.is_absolute() || !normal.has_filename()) {
    return std::nullopt;
  }
  // For /Applications/Pellora.app/Contents/MacOS/pellora the three steps give the MacOS folder,
  // the Contents folder and /Applications/Pellora.app.
  const auto macos = normal.parent_path();
  const auto contents = macos.parent_path();
  const auto bundle = contents.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" || !is_bundle(bundle) ||
      bundle == contents) {
    return std::nullopt;
  }
  return bundle;
}

}  // namespace pellora
