#include "updates/update_service.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace pellora {
namespace {

// The shell's self-update service behind the program's interface.
class ShellUpdateService final : public UpdateService {
 public:
  explicit ShellUpdateService(std::shared_ptr<shell::Updater> updater)
      : updater_(std::move(updater)) {}

  shell::UpdateResult<std::optional<shell::Update>> check(
      std::chrono::milliseconds timeout) const override {
    return updater_->check(timeout);
  }
  shell::UpdateResult<shell::ArchiveFile> download(
      const shell::Update& update, const std::filesystem::path& bundle_path,
      const shell::UpdateChunkCallback& on_chunk,
      const shell::UpdateEndCallback& on_end) const override {
    return updater_->download(update, bundle_path, on_chunk, on_end);
  }
  shell::UpdateResult<void> install(const shell::Update& update, const shell::ArchiveFile& archive,
                                    const std::filesystem::path& bundle_path) const override {
    return updater_->install(update, archive, bundle_path, kProgramName);
  }

 private:
  std::shared_ptr<shell::Updater> updater_;
};

std::optional<std::filesystem::path> read_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) {
    return std::nullopt;
  }
  return path;
}

shell::Result<void> spawn_detached_program(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    return shell::Error{"no program to start"};
  }
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const auto& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    return shell::Error{std::strerror(error)};
  }
  if (int error = posix_spawnattr_init(&attributes); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return shell::Error{std::strerror(error)};
  }
  int error = 0;
  for (int fd = 0; fd <= 2 && error == 0; ++fd) {
    error = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // A session of its own, so that the helper outlives this process and its terminal.
  if (error == 0) {
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  }
  pid_t child = 0;
  if (error == 0) {
    error = posix_spawn(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    return shell::Error{std::strerror(error)};
  }
  return {};
}

}  // namespace

UpdatePlatform system_update_platform(const shell::AppHandle& app) {
  UpdatePlatform platform;
  platform.open_service = [app]() -> shell::Result<std::shared_ptr<const UpdateService>> {
    auto updater = app.updater();
    if (!updater) {
      return updater.error();
    }
    return std::shared_ptr<const UpdateService>(
        std::make_shared<ShellUpdateService>(std::move(*updater)));
  };
  platform.executable_path = read_executable_path;
  platform.monotonic_now = [] { return std::chrono::steady_clock::now(); };
  platform.pause = [](std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
  };
  platform.spawn_detached = spawn_detached_program;
  platform.remove_update_leftovers = shell::remove_update_leftovers;
  platform.process_id = static_cast<std::int64_t>(getpid());
  return platform;
}

}  // namespace pellora
