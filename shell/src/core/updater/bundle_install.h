#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "shell/self_update.h"

namespace shell::updater {

// Where an archive is read from: bytes in memory, or an open file read from its start.
struct ArchiveSource {
  ArchiveSource(std::span<const std::uint8_t> data) : bytes(data) {}     // NOLINT
  ArchiveSource(const std::vector<std::uint8_t>& data) : bytes(data) {}  // NOLINT
  ArchiveSource(const ArchiveFile& file) : fd(file.fd()) {}              // NOLINT
  std::span<const std::uint8_t> bytes;
  int fd = -1;  // when not negative, the archive is this file's content
};

// Unpacks a .tar.gz that holds one bundle folder into the empty folder `into` and returns the
// unpacked bundle's path. Refused, before anything of the entry is written: absolute names,
// names that climb with "..", entries under another top folder or below a link, links whose
// target leaves the bundle (absolute, or climbing above the bundle folder), hard links to
// anything but an earlier file of the archive, devices, fifos and sockets, a path given twice
// (unless both are folders), and file data beyond `max_unpacked_bytes` in all. Set-id and sticky
// bits and write permission for others are dropped. An archive of more than `max_entries`
// entries is refused at the first entry beyond.
Result<std::filesystem::path, UpdateError> unpack_bundle_archive(
    const ArchiveSource& archive, const std::filesystem::path& into,
    std::uint64_t max_unpacked_bytes = kMaxUnpackedBytes,
    std::size_t max_entries = kMaxArchiveEntries);

// What an installation requires of the new bundle.
struct InstallRequirements {
  // The program the bundle's Contents/MacOS must hold as an executable file.
  std::string program;
  std::uint64_t max_unpacked_bytes = kMaxUnpackedBytes;
};

// The file-system steps of an installation; tests replace them to make any step fail.
class InstallSteps {
 public:
  InstallSteps() = default;
  InstallSteps(const InstallSteps&) = delete;
  InstallSteps& operator=(const InstallSteps&) = delete;
  virtual ~InstallSteps() = default;

  // A new folder (it must not exist yet).
  virtual std::error_code create_directory(const std::filesystem::path& path);
  virtual Result<std::filesystem::path, UpdateError> unpack(const ArchiveSource& archive,
                                                            const std::filesystem::path& into,
                                                            std::uint64_t max_unpacked_bytes);
  // Swaps the two paths in one atomic step; std::errc::not_supported when the file system
  // cannot.
  virtual std::error_code exchange(const std::filesystem::path& a, const std::filesystem::path& b);
  virtual std::error_code rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to);
  virtual std::error_code remove_all(const std::filesystem::path& path);
};

// The prefix of the hidden names that installations of `bundle` use in its folder:
// ".<name>.update-", followed by "<pid>-<random>" (a staging folder) or "<pid>-<random>.download".
std::string update_leftover_prefix(const std::filesystem::path& bundle);

// A new download file for the bundle at `bundle_path`, in its folder, open for reading and
// writing, mode 0600.
Result<ArchiveFile, UpdateError> create_download_file(const std::filesystem::path& bundle_path);

// Installs the bundle of `archive` (already verified) at `bundle_path`:
//   0. the leftovers of earlier installations removed (remove_update_leftovers);
//   1. a new hidden sibling folder ".<name>.update-<pid>-<random>" in the bundle's folder;
//   2. the archive unpacked into it, and the new bundle checked against `requirements`;
//   3. the new bundle and the running one swapped in one atomic step (where the file system
//      cannot, two renames: running -> backup, new -> running, restoring the backup when the
//      second fails);
//   4. the sibling folder, which now holds the old bundle, removed (a failure here leaves the
//      folder behind but the update installed).
// On every failure the bundle at `bundle_path` is the one that was there before.
Result<void, UpdateError> install_bundle(const ArchiveSource& archive,
                                         const std::filesystem::path& bundle_path,
                                         InstallSteps& steps,
                                         const InstallRequirements& requirements);

}  // namespace shell::updater
