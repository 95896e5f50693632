// Replacing the running bundle with the unpacked new one, so that the bundle's path always holds
// a complete bundle.
#include <fcntl.h>  // AT_FDCWD
#include <sodium.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/updater/bundle_install.h"
#include "core/updater/update_errors.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRandomDigits = 12;

std::string random_suffix() {
  std::uint8_t bytes[kRandomDigits / 2];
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

std::string staging_name(const fs::path& bundle) {
  return update_leftover_prefix(bundle) + std::to_string(::getpid()) + '-' + random_suffix();
}

// Whether a process with this id is alive (one of another user counts too).
bool process_alive(long pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
    return false;
  }
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process id in a leftover's name after the prefix, or nothing when the rest is not exactly
// what an installation names its files: "<pid>-<12 hex digits>", with ".download" for a download.
// Anything else is the user's, however much it looks like a leftover.
std::optional<long> leftover_pid(std::string_view rest) {
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10) {
    return std::nullopt;
  }
  long pid = 0;
  for (const char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    pid = pid * 10 + (c - '0');
  }
  std::string_view random = rest.substr(dash + 1);
  if (random.ends_with(".download")) {
    random.remove_suffix(std::string_view(".download").size());
  }
  if (random.size() != kRandomDigits) {
    return std::nullopt;
  }
  for (const char c : random) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::nullopt;
    }
  }
  return pid;
}

// An installation holds an exclusive lock on its staging folder and its download file for as
// long as it runs: a process id alone cannot tell, since an installation in another process-id
// namespace (a container, a sandbox) has an id that looks ended from here.
class LeftoverLock {
 public:
  // Locks `path` when nobody holds it; `held_elsewhere()` when somebody does. Only folders and
  // plain files are opened (opening a device may do something); anything else, and what cannot
  // be opened (a link, a folder without read permission), holds no lock.
  explicit LeftoverLock(const fs::path& path) {
    const int found = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found < 0) {
      return;
    }
    struct stat status {};
    if (::fstat(found, &status) == 0 && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
      // The same file again, now for reading: a name swapped meanwhile is not followed.
      const std::string again = "/proc/self/fd/" + std::to_string(found);
      fd_ = ::open(again.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    (void)::close(found);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      held_elsewhere_ = errno == EWOULDBLOCK;
    }
  }
  LeftoverLock(const LeftoverLock&) = delete;
  LeftoverLock& operator=(const LeftoverLock&) = delete;
  LeftoverLock(LeftoverLock&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), held_elsewhere_(other.held_elsewhere_) {}
  ~LeftoverLock() {
    if (fd_ >= 0) {
      (void)::close(fd_);
    }
  }
  [[nodiscard]] bool held_elsewhere() const { return held_elsewhere_; }

 private:
  int fd_ = -1;
  bool held_elsewhere_ = false;
};

// Takes the lock that tells other processes' cleaners that `fd`'s file is in use.
void hold_in_use_lock(int fd) {
  (void)::flock(fd, LOCK_EX | LOCK_NB);
}

// Whether `inner` is `outer` or lies inside it (both absolute and normal).
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string update_leftover_prefix(const fs::path& bundle) {
  // Built piece by piece: g++ 12 at -O3 misreads the chained form as an overlapping copy.
  std::string prefix = ".";
  prefix += normal_bundle_path(bundle).filename().string();
  prefix += ".update-";
  return prefix;
}

Result<ArchiveFile, UpdateError> create_download_file(const fs::path& bundle_path) {
  const fs::path bundle = normal_bundle_path(bundle_path);
  const fs::path file = bundle.parent_path() / (staging_name(bundle) + ".download");
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return file_system_error("Could not create " + file.string(),
                             std::error_code(errno, std::generic_category()));
  }
  hold_in_use_lock(fd);
  return ArchiveFile(file, fd, 0);
}

std::error_code InstallSteps::create_directory(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    return {errno, std::generic_category()};
  }
  return {};
}

Result<fs::path, UpdateError> InstallSteps::unpack(const ArchiveSource& archive,
                                                   const fs::path& into,
                                                   std::uint64_t max_unpacked_bytes) {
  return unpack_bundle_archive(archive, into, max_unpacked_bytes);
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

Result<void, UpdateError> install_bundle(const ArchiveSource& archive, const fs::path& bundle_path,
                                         InstallSteps& steps,
                                         const InstallRequirements& requirements) {
  const fs::path bundle = normal_bundle_path(bundle_path);
  if (requirements.program.empty() || requirements.program.find('/') != std::string::npos) {
    return make_error(UpdateErrorKind::Other,
                      "The program to install is not named: \"" + requirements.program + "\"");
  }
  std::error_code status_code;
  if (!fs::is_directory(bundle, status_code)) {
    if (status_code) {
      return file_system_error("Could not read the application bundle " + bundle.string(),
                               status_code);
    }
    return make_error(UpdateErrorKind::Other,
                      "The application bundle " + bundle.string() + " is not a folder");
  }
  (void)shell::remove_update_leftovers(bundle);
  const fs::path staging = bundle.parent_path() / staging_name(bundle);
  if (const auto code = steps.create_directory(staging)) {
    return file_system_error("Could not create " + staging.string(), code);
  }
  // Held until the installation ends, the staging folder's removal included.
  const int staging_fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (staging_fd >= 0) {
    hold_in_use_lock(staging_fd);
  }
  const struct StagingLock {
    int fd;
    ~StagingLock() {
      if (fd >= 0) {
        (void)::close(fd);
      }
    }
  } staging_lock{staging_fd};
  // From here on every way out removes the staging folder; a failure to remove it is left
  // behind (it never holds the only copy of a bundle).
  const auto fail = [&](UpdateError error) -> Result<void, UpdateError> {
    (void)steps.remove_all(staging);
    return error;
  };
  auto unpacked = steps.unpack(archive, staging, requirements.max_unpacked_bytes);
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
  // The relaunch starts this program; a bundle without it could never start again.
  const fs::path program = fresh / "Contents" / "MacOS" / requirements.program;
  struct stat program_status {};
  if (::stat(program.c_str(), &program_status) != 0 || !S_ISREG(program_status.st_mode) ||
      (program_status.st_mode & S_IXUSR) == 0) {
    return fail(make_error(
        UpdateErrorKind::Other,
        "The update archive's bundle has no program Contents/MacOS/" + requirements.program));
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

namespace shell {

namespace fs = std::filesystem;

ArchiveFile::ArchiveFile(fs::path path, int fd, std::uint64_t size)
    : path_(std::move(path)), fd_(fd), size_(size) {}

ArchiveFile::~ArchiveFile() {
  release();
}

ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), size_(other.size_) {
  other.path_.clear();
  other.fd_ = -1;
}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.path_.clear();
    other.fd_ = -1;
  }
  return *this;
}

void ArchiveFile::release() {
  if (!path_.empty()) {
    (void)::unlink(path_.c_str());
    path_.clear();
  }
  if (fd_ >= 0) {
    (void)::close(fd_);
    fd_ = -1;
  }
}

std::vector<fs::path> remove_update_leftovers(const fs::path& bundle_path) {
  const fs::path bundle = updater::normal_bundle_path(bundle_path);
  const std::string prefix = updater::update_leftover_prefix(bundle);
  std::error_code code;
  const fs::path running = fs::read_symlink("/proc/self/exe", code);
  std::vector<fs::path> removed;
  fs::directory_iterator entries(bundle.parent_path(), code);
  if (code) {
    return removed;
  }
  std::vector<std::pair<fs::path, updater::LeftoverLock>> candidates;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) {
      continue;
    }
    const auto pid = updater::leftover_pid(std::string_view(name).substr(prefix.size()));
    if (!pid || *pid == ::getpid() || updater::process_alive(*pid)) {
      continue;  // not ours, or an installation that may still be running
    }
    if (!running.empty() && updater::lies_within(running.lexically_normal(), entry.path())) {
      continue;  // never the program that is running
    }
    updater::LeftoverLock lock(entry.path());
    if (lock.held_elsewhere()) {
      continue;  // an installation of a process this one cannot see
    }
    candidates.emplace_back(entry.path(), std::move(lock));
  }
  for (const auto& [path, lock] : candidates) {
    std::error_code ignored;
    if (fs::remove_all(path, ignored) != static_cast<std::uintmax_t>(-1) && !ignored) {
      removed.push_back(path);
    }
  }
  return removed;
}

}  // namespace shell
