#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"
#include "shell/semver.h"

namespace shell {

struct AppContext;

// What went wrong in the self-update service. Callers decide by `kind`; `text` is for people.
enum class UpdateErrorKind {
  Settings,               // the service's settings are unusable (no endpoint, a bad key, ...)
  Network,                // the connection failed or broke off
  Timeout,                // the manifest request took longer than its time limit
  Http,                   // the server answered with a status outside 200-299
  Manifest,               // the release description is malformed or lacks this platform's entry
  Signature,              // the archive's signature is malformed or does not verify
  AuthenticationRefused,  // an administrator's permission was asked for and refused
  FileSystem,             // a file-system operation of the installation failed (see fs_kind)
  Other,
};

// For FileSystem errors: what the operating system reported.
enum class FileSystemErrorKind {
  None,
  PermissionDenied,
  ReadOnly,
  NotFound,
  AlreadyExists,
  NoSpace,
  Other,
};

// For Signature errors: which step refused the signature.
enum class SignatureFailure {
  None,
  VerificationFailed,  // well formed, but wrong key, bad signature or wrong version
  InvalidBase64,       // the signature setting is not base64
  Undecodable,         // the decoded text is not a signature file
};

struct UpdateError {
  UpdateErrorKind kind = UpdateErrorKind::Other;
  std::string text;
  FileSystemErrorKind fs_kind = FileSystemErrorKind::None;
  SignatureFailure signature = SignatureFailure::None;

  [[nodiscard]] bool is_signature_error() const { return kind == UpdateErrorKind::Signature; }
  [[nodiscard]] bool is_permission_denied() const {
    return kind == UpdateErrorKind::FileSystem && fs_kind == FileSystemErrorKind::PermissionDenied;
  }
};

// A release newer than the running version, as the release description offers it for this
// platform.
struct Update {
  std::string version;          // as the manifest writes it
  std::string current_version;  // the running version
  std::optional<std::string> notes;
  std::optional<std::string> date;  // the manifest's publication date, as written
  std::string target;               // the platform entry chosen, e.g. "linux-x86_64"
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
};

// Download progress: one call per received chunk, in order, with the chunk's length and the
// announced total (a valid Content-Length), then one end call when the body is complete.
using UpdateChunkCallback =
    std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
using UpdateEndCallback = std::function<void()>;

// A downloaded update archive: a file of its own (mode 0600) in the folder of the bundle it is
// for, open for reading. The file is removed and closed when the object goes.
class ArchiveFile {
 public:
  // Takes over `fd` (may be -1) and the file at `path` (may be empty).
  ArchiveFile(std::filesystem::path path, int fd, std::uint64_t size);
  ~ArchiveFile();
  ArchiveFile(ArchiveFile&& other) noexcept;
  ArchiveFile& operator=(ArchiveFile&& other) noexcept;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // The same file, now holding `size` bytes.
  [[nodiscard]] ArchiveFile with_size(std::uint64_t size) && {
    ArchiveFile moved(std::move(*this));
    moved.size_ = size;
    return moved;
  }

 private:
  void release();
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The largest total of file data an update archive may unpack to.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{2} << 30;
// The most entries an update archive may hold: empty files cost no data but an inode and a
// record each, and a few megabytes of compressed headers stand for millions of them.
inline constexpr std::size_t kMaxArchiveEntries = 100'000;

// Removes what earlier installations of the bundle at `bundle_path` left in its folder (their
// hidden staging folders, which may hold an old bundle, and their downloads), except those of
// live processes and anything that holds the running program. Returns what was removed.
std::vector<std::filesystem::path> remove_update_leftovers(
    const std::filesystem::path& bundle_path);

// "linux-x86_64", "darwin-aarch64", ...: the platform entry this build selects.
std::string current_update_target();

// The self-update service: release description, download, signature check, install in place.
// All operations block the calling thread; run them on an ordinary thread. An Updater is
// immutable and may be shared between threads.
class Updater {
 public:
  // From the plugin settings {"endpoints": [...], "pubkey": "...", "requireSignedVersion": b}
  // and the running version. Every request verifies the server's certificate with the system's
  // trust store, plus `extra_trusted_ca_pem` when it is not empty.
  static Result<Updater, UpdateError> from_settings(const nlohmann::json& settings,
                                                    Version current_version,
                                                    std::string extra_trusted_ca_pem = {});
  // From the application context: its "updater" plugin settings, its package version and its
  // extra trusted certificate authority.
  static Result<Updater, UpdateError> from_context(const AppContext& context);

  // Fetches the release description (endpoints in order; the first that answers with a valid
  // description decides). `timeout` bounds each request as a whole, from connecting to the last
  // body byte. Nothing when the offered version is not newer than the running one.
  [[nodiscard]] Result<std::optional<Update>, UpdateError> check(
      std::chrono::milliseconds timeout) const;

  // Downloads the archive into a hidden file beside the bundle at `bundle_path`, calling
  // `on_chunk` per chunk and `on_end` once at the end of the body, then verifies its signature
  // from the file. No time limit while bytes keep arriving; nothing for the stall limit (60 s)
  // is a Network error. The result is the verified archive.
  [[nodiscard]] Result<ArchiveFile, UpdateError> download(const Update& update,
                                                          const std::filesystem::path& bundle_path,
                                                          const UpdateChunkCallback& on_chunk,
                                                          const UpdateEndCallback& on_end) const;

  // Verifies `archive` and replaces the bundle directory at `bundle_path` with the bundle it
  // holds, which must hold the program `program_name` in its Contents/MacOS. On failure the
  // bundle at `bundle_path` is the one that was there before.
  [[nodiscard]] Result<void, UpdateError> install(const Update& update, const ArchiveFile& archive,
                                                  const std::filesystem::path& bundle_path,
                                                  std::string_view program_name) const;

  // download, then install.
  [[nodiscard]] Result<void, UpdateError> download_and_install(
      const Update& update, const UpdateChunkCallback& on_chunk, const UpdateEndCallback& on_end,
      const std::filesystem::path& bundle_path, std::string_view program_name) const;

  // The same service with another stall limit for downloads.
  [[nodiscard]] Updater with_stall_limit(std::chrono::milliseconds limit) const;

  [[nodiscard]] const Version& current_version() const;
  [[nodiscard]] const std::vector<std::string>& endpoints() const;
  [[nodiscard]] bool require_signed_version() const;

  struct Impl;

 private:
  explicit Updater(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace shell
