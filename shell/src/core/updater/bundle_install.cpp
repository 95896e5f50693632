// Replacing the running bundle with the unpacked new one, so that the bundle's path always holds
// a complete bundle.
#include <fcntl.h>  // AT_FDCWD
#include <sodium.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/updater/bundle_install.h"
#include "core/updater/update_errors.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;

std::string random_suffix() {
  std::uint8_t bytes[6];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

// `path` made absolute, without "." / ".." steps or a trailing separator.
fs::path normal_bundle_path(const fs::path& path) {
  std::error_code ignored;
  fs::path normal = fs::absolute(path, ignored).lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

}  // namespace

std::error_code InstallSteps::create_directory(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    return {errno, std::generic_category()};
  }
  return {};
}

UpdateResult<fs::path> InstallSteps::unpack(std::span<const std::uint8_t> archive,
                                            const fs::path& into) {
  return unpack_bundle_archive(archive, into);
}

std::error_code InstallSteps::exchange(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    const int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
      return std::make_error_code(std::errc::not_supported);
    }
    return {code, std::generic_category()};
  }
  return {};
}

std::error_code InstallSteps::rename(const fs::path& from, const fs::path& to) {
  std::error_code code;
  fs::rename(from, to, code);
  return code;
}

std::error_code InstallSteps::remove_all(const fs::path& path) {
  std::error_code code;
  fs::remove_all(path, code);
  return code;
}

UpdateResult<void> install_bundle(std::span<const std::uint8_t> archive,
                                  const fs::path& bundle_path, InstallSteps& steps) {
  const fs::path bundle = normal_bundle_path(bundle_path);
  std::error_code status_code;
  if (!fs::is_directory(bundle, status_code)) {
    if (status_code) {
      return file_system_error("Could not read the application bundle " + bundle.string(),
                               status_code);
    }
    return make_error(UpdateErrorKind::Other,
                      "The application bundle " + bundle.string() + " is not a folder");
  }
  const fs::path folder = bundle.parent_path();
  std::string staging_name = ".";
  staging_name += bundle.filename().string();
  staging_name += ".update-";
  staging_name += std::to_string(::getpid());
  staging_name += '-';
  staging_name += random_suffix();
  const fs::path staging = folder / staging_name;
  if (const auto code = steps.create_directory(staging)) {
    return file_system_error("Could not create " + staging.string(), code);
  }
  // From here on every way out removes the staging folder; a failure to remove it is left
  // behind (it never holds the only copy of a bundle).
  const auto fail = [&](UpdateError error) -> UpdateResult<void> {
    (void)steps.remove_all(staging);
    return error;
  };
  auto unpacked = steps.unpack(archive, staging);
  if (!unpacked) {
    return fail(unpacked.error());
  }
  const fs::path fresh = *unpacked;
  std::error_code check_code;
  if (!fs::is_directory(fresh / "Contents" / "MacOS", check_code)) {
    return fail(make_error(UpdateErrorKind::Other,
                           "The update archive holds no application bundle (no Contents/MacOS "
                           "folder in \"" +
                               fresh.filename().string() + "\")"));
  }

  const auto swapped = steps.exchange(fresh, bundle);
  if (swapped == std::errc::not_supported) {
    // Two renames; between them the bundle's path is empty for a moment.
    const fs::path backup = staging / ("previous-" + bundle.filename().string());
    if (const auto code = steps.rename(bundle, backup)) {
      return fail(file_system_error("Could not move the running bundle aside", code));
    }
    if (const auto code = steps.rename(fresh, bundle)) {
      UpdateError error = file_system_error("Could not move the new bundle into place", code);
      if (const auto restore = steps.rename(backup, bundle)) {
        // The old bundle stays in the staging folder; keep it there rather than lose it.
        error.text += "; the previous bundle could not be put back (" + restore.message() +
                      ") and was left at " + backup.string();
        return error;
      }
      return fail(std::move(error));
    }
  } else if (swapped) {
    return fail(
        file_system_error("Could not put the new bundle in place of " + bundle.string(), swapped));
  }
  // The new bundle is in place; the staging folder now holds the previous one.
  (void)steps.remove_all(staging);
  return {};
}

}  // namespace shell::updater
