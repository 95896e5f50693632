#include "updates/update_install.h"

#include <filesystem>
#include <optional>
#include <string>

#include "shell/utf8.h"
#include "updates/download_progress.h"
#include "updates/install_location.h"
#include "updates/relaunch.h"
#include "updates/update_failure.h"
#include "updates/update_state.h"
#include "updates/update_window.h"
#include "updates/updater_log.h"

namespace pellora {
namespace {

constexpr std::chrono::milliseconds kPauseBeforeRelaunch{900};

std::string path_text(const std::filesystem::path& path) {
  return shell::to_valid_utf8(path.native(), shell::Utf8Replacement::each_byte);
}

// The bundle to replace: the one whose Contents/MacOS holds the running program, and nothing
// else (a folder three levels up that is not a bundle may hold anything of the user's).
// Otherwise the reason and detail of the failure.
struct Target {
  std::optional<std::filesystem::path> executable;
  std::optional<std::filesystem::path> bundle;
  std::string reason;
  std::string detail;
};

Target install_target(const UpdatePlatform& platform) {
  Target target;
  target.executable = platform.executable_path();
  if (!target.executable) {
    target.reason = kNotInstalledReason;
    target.detail = "the running program's path is unknown";
    log_updater("cannot update in place: " + target.detail);
    return target;
  }
  target.bundle = executable_bundle(*target.executable);
  if (!target.bundle) {
    target.reason = kNotInstalledReason;
    target.detail = "the program " + path_text(*target.executable) +
                    " does not run from the Contents/MacOS folder of an application bundle";
    log_updater("cannot update in place at " + path_text(*target.executable) + ": " +
                target.detail);
    return target;
  }
  if (auto problem = install_location_problem(*target.bundle, platform.process_id)) {
    log_updater("cannot update in place at " + path_text(*target.bundle) + ": " + *problem);
    target.reason = std::move(*problem);
    target.bundle.reset();
  }
  return target;
}

}  // namespace

void install_update(const shell::AppHandle& app, const shell::Update& update,
                    const UpdateService& service, const UpdatePlatform& platform) {
  set_update_state(app, update.version, UpdateDownloading{0, std::nullopt});
  if (const auto window = open_update_window(app); !window) {
    log_updater("could not open the progress window: " + window.error().text);
  }

  const Target target = install_target(platform);
  if (!target.bundle) {
    fail_update(app, target.reason, target.detail);
    return;
  }
  const std::filesystem::path& bundle = *target.bundle;

  log_updater("downloading " + update.download_url);
  DownloadProgress progress;
  const shell::UpdateChunkCallback on_chunk = [&](std::size_t length,
                                                  std::optional<std::uint64_t> total) {
    if (progress.add_chunk(length, total, platform.monotonic_now())) {
      set_update_phase(app, UpdateDownloading{progress.received(), total});
    }
  };
  const shell::UpdateEndCallback on_end = [&app] { set_update_phase(app, UpdateInstalling{}); };
  const auto archive = service.download(update, bundle, on_chunk, on_end);
  if (!archive) {
    fail_update(app, download_failure_reason(archive.error()), archive.error().text);
    return;
  }
  log_updater("downloaded and verified " + std::to_string(archive->size()) + " bytes");

  // The executable's path was read before the bundles are swapped: afterwards the running
  // executable lies in the old bundle's new place, which the installation removes.
  const auto installed = service.install(update, *archive, bundle);
  if (!installed) {
    fail_update(app, install_failure_reason(installed.error()), installed.error().text);
    return;
  }
  log_updater("installed version " + update.version + ", relaunching");
  set_update_phase(app, UpdateRestarting{});
  platform.pause(kPauseBeforeRelaunch);
  relaunch(app, platform, target.executable);
}

void remove_earlier_update_leftovers(const UpdatePlatform& platform) {
  const auto executable = platform.executable_path();
  const auto bundle = executable ? executable_bundle(*executable) : std::nullopt;
  if (!bundle || !platform.remove_update_leftovers) {
    return;
  }
  for (const auto& removed : platform.remove_update_leftovers(*bundle)) {
    log_updater("removed " + path_text(removed) + ", left by an earlier update");
  }
}

}  // namespace pellora
