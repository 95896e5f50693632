#include "updates/update_service.h"

#include <thread>
#include <utility>

#include "shell/process.h"
#include "shell/program_restart.h"

namespace pellora {
namespace {

// The shell's self-update service behind the program's interface.
class ShellUpdateService final : public UpdateService {
 public:
  explicit ShellUpdateService(std::shared_ptr<shell::Updater> updater)
      : updater_(std::move(updater)) {}

  shell::Result<std::optional<shell::Update>, shell::UpdateError> check(
      std::chrono::milliseconds timeout) const override {
    return updater_->check(timeout);
  }
  shell::Result<shell::ArchiveFile, shell::UpdateError> download(
      const shell::Update& update, const std::filesystem::path& bundle_path,
      const shell::UpdateChunkCallback& on_chunk,
      const shell::UpdateEndCallback& on_end) const override {
    return updater_->download(update, bundle_path, on_chunk, on_end);
  }
  shell::Result<void, shell::UpdateError> install(
      const shell::Update& update, const shell::ArchiveFile& archive,
      const std::filesystem::path& bundle_path) const override {
    return updater_->install(update, archive, bundle_path, kProgramName);
  }

 private:
  std::shared_ptr<shell::Updater> updater_;
};

std::optional<std::filesystem::path> read_executable_path() {
  auto program = shell::read_started_program();
  if (!program || program->path.empty()) {
    return std::nullopt;
  }
  return program->path;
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
  platform.spawn_detached = shell::spawn_detached;
  platform.remove_update_leftovers = shell::remove_update_leftovers;
  platform.process_id = shell::current_process_id();
  return platform;
}

}  // namespace pellora
