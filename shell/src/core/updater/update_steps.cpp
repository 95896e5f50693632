/*
 * Streams an update's archive into a file, checks its signature, and later passes the archive on
 * to the bundle installer. The download function returns the ArchiveFile that the install function
 * takes, and both check it through its open descriptor. The first step that fails ends the work,
 * and its error is returned to the caller.
 */
#include "core/updater/update_steps.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/updater/bundle_install.h"
#include "core/updater/update_errors.h"

namespace shell::updater {

Result<ArchiveFile, UpdateError> download_verified_archive(
    const Update& update, const std::filesystem::path& bundle_path,
    const UpdateChunkCallback& on_chunk, const UpdateEndCallback& on_end,
    const MinisignPublicKey& key, bool require_signed_version, const Transport& transport) {
  auto file = create_download_file(bundle_path);
  if (!file) {
    return file.error();
  }
  const int fd = file->fd();
  std::uint64_t size = 0;
  // Each chunk goes straight to the file: memory stays flat whatever the archive's size.
  const BodyWriter write = [&](const char* data, std::size_t length) -> Result<void, UpdateError> {
    // write may take fewer bytes than it was given: if 4 of 10 are written, data moves on by 4,
    // length drops to 6 and size grows by 4.
    while (length > 0) {
      const ssize_t wrote = ::write(fd, data, length);
      if (wrote < 0) {
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (errno == EINTR) {
          continue;
        }
        return file_system_error("Could not write " + file->path().string(),
                                 std::error_code(errno, std::generic_category()));
      }
      data += wrote;
      length -= static_cast<std::size_t>(wrote);
      size += static_cast<std::uint64_t>(wrote);
    }
    return {};
  };
  if (auto done = download_body(update.download_url, write, on_chunk, on_end, transport); !done) {
    return done.error();
  }
  // The signature can be checked only once the whole body is in the file. on_end was already
  // handed to download_body, so a call to it does not mean that the archive was accepted.
  if (auto verified =
          verify_archive_file(fd, update.signature, key, {update.version, require_signed_version});
      !verified) {
    return verified.error();
  }
  // The size is the count of bytes written here, not a length announced by the server.
  return std::move(*file).with_size(size);
}

Result<void, UpdateError> install_verified_archive(const Update& update, const ArchiveFile& archive,
                                                   const std::filesystem::path& bundle_path,
                                                   std::string_view program_name,
                                                   const MinisignPublicKey& key,
                                                   bool require_signed_version) {
  // The archive is checked again here: install trusts nothing it did not verify itself.
  if (auto verified = verify_archive_file(archive.fd(), update.signature, key,
                                          {update.version, require_signed_version});
      !verified) {
    return verified.error();
  }
  InstallSteps steps;
  return install_bundle(archive, bundle_path, steps,
                        {std::string(program_name), kMaxUnpackedBytes});
}

}  // namespace shell::updater
