#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "shell/self_update.h"

namespace shell::updater {

// Unpacks a .tar.gz that holds one bundle folder into the empty folder `into` and returns the
// unpacked bundle's path. Refused, before anything of the entry is written: absolute names,
// names that climb with "..", entries under another top folder or below a link, links whose
// target leaves the bundle (absolute, or climbing above the bundle folder), hard links to
// anything but an earlier file of the archive, devices, fifos and sockets, and a path given
// twice (unless both are folders). Set-id bits are dropped.
UpdateResult<std::filesystem::path> unpack_bundle_archive(std::span<const std::uint8_t> archive,
                                                          const std::filesystem::path& into);

// The file-system steps of an installation; tests replace them to make any step fail.
class InstallSteps {
 public:
  InstallSteps() = default;
  InstallSteps(const InstallSteps&) = delete;
  InstallSteps& operator=(const InstallSteps&) = delete;
  virtual ~InstallSteps() = default;

  // A new folder (it must not exist yet).
  virtual std::error_code create_directory(const std::filesystem::path& path);
  virtual UpdateResult<std::filesystem::path> unpack(std::span<const std::uint8_t> archive,
                                                     const std::filesystem::path& into);
  // Swaps the two paths in one atomic step; std::errc::not_supported when the file system
  // cannot.
  virtual std::error_code exchange(const std::filesystem::path& a, const std::filesystem::path& b);
  virtual std::error_code rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to);
  virtual std::error_code remove_all(const std::filesystem::path& path);
};

// Installs the bundle of `archive` (already verified) at `bundle_path`:
//   1. a new hidden sibling folder ".<name>.update-<pid>-<random>" in the bundle's folder;
//   2. the archive unpacked into it;
//   3. the new bundle and the running one swapped in one atomic step (where the file system
//      cannot, two renames: running -> backup, new -> running, restoring the backup when the
//      second fails);
//   4. the sibling folder, which now holds the old bundle, removed (a failure here leaves the
//      folder behind but the update installed).
// On every failure the bundle at `bundle_path` is the one that was there before.
UpdateResult<void> install_bundle(std::span<const std::uint8_t> archive,
                                  const std::filesystem::path& bundle_path, InstallSteps& steps);

}  // namespace shell::updater
