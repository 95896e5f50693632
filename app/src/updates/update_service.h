#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/result.h"
#include "shell/self_update.h"

namespace pellora {

// The self-update service as the update checks and the installation use it. The program uses
// the shell's service; tests give scripted outcomes. Every call blocks the calling thread.
class UpdateService {
 public:
  virtual ~UpdateService() = default;

  // The newest release when it is newer than the running version; `timeout` bounds the
  // manifest request as a whole.
  [[nodiscard]] virtual shell::Result<std::optional<shell::Update>, shell::UpdateError> check(
      std::chrono::milliseconds timeout) const = 0;
  // The verified archive, in a file beside the bundle at `bundle_path`; `on_chunk` per received
  // chunk, `on_end` once when the body is in.
  [[nodiscard]] virtual shell::Result<shell::ArchiveFile, shell::UpdateError> download(
      const shell::Update& update, const std::filesystem::path& bundle_path,
      const shell::UpdateChunkCallback& on_chunk, const shell::UpdateEndCallback& on_end) const = 0;
  // Puts the bundle of `archive` in place of the one at `bundle_path`; the new bundle must hold
  // the program the relaunch starts (kProgramName).
  [[nodiscard]] virtual shell::Result<void, shell::UpdateError> install(
      const shell::Update& update, const shell::ArchiveFile& archive,
      const std::filesystem::path& bundle_path) const = 0;
};

// What the update road needs of the process and the system, gathered so that tests can stand
// in for each part.
struct UpdatePlatform {
  // Builds the service from the application's settings; the error text becomes the check's.
  std::function<shell::Result<std::shared_ptr<const UpdateService>>()> open_service;
  // The running executable's path, when it can be had.
  std::function<std::optional<std::filesystem::path>()> executable_path;
  // The monotonic clock.
  std::function<std::chrono::steady_clock::time_point()> monotonic_now;
  // Blocks the calling thread.
  std::function<void(std::chrono::milliseconds)> pause;
  // Starts a program (argv[0] is its path) detached from this process, with standard input,
  // output and error on /dev/null, without waiting for it.
  std::function<shell::Result<void>(const std::vector<std::string>& argv)> spawn_detached;
  // Removes what earlier installations left beside the bundle; returns what went.
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& bundle)>
      remove_update_leftovers;
  // This process's id.
  std::int64_t process_id = 0;
};

// The program's file name in its bundle's Contents/MacOS: the one the relaunch starts.
inline constexpr std::string_view kProgramName = "pellora";

// The platform of the running program: the shell's self-update service of `app`, the path the
// program started from, the steady clock, a real sleep and a detached helper started by the shell.
UpdatePlatform system_update_platform(const shell::AppHandle& app);

}  // namespace pellora
