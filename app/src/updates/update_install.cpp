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

// The reason the running bundle cannot be replaced where it lies, or nothing (also when the
// executable or its bundle cannot be found: then there is nothing to check).
std::optional<std::string> location_problem(const UpdatePlatform& platform) {
  const auto executable = platform.executable_path();
  if (!executable) {
    return std::nullopt;
  }
  const auto bundle = enclosing_bundle(*executable);
  if (!bundle) {
    return std::nullopt;
  }
  auto problem = install_location_problem(*bundle, platform.process_id);
  if (problem) {
    log_updater("cannot update in place at " +
                shell::to_valid_utf8(bundle->native(), shell::Utf8Replacement::each_byte) + ": " +
                *problem);
  }
  return problem;
}

// Where the new bundle goes: the bundle around the executable, else the folder that holds its
// Contents/MacOS (empty when even that is unknown, which the service refuses).
std::filesystem::path install_destination(const UpdatePlatform& platform) {
  const auto executable = platform.executable_path();
  if (!executable) {
    return {};
  }
  if (auto bundle = enclosing_bundle(*executable)) {
    return *bundle;
  }
  return executable->parent_path().parent_path().parent_path();
}

}  // namespace

void install_update(const shell::AppHandle& app, const shell::Update& update,
                    const UpdateService& service, const UpdatePlatform& platform) {
  set_update_state(app, update.version, UpdateDownloading{0, std::nullopt});
  if (const auto window = open_update_window(app); !window) {
    log_updater("could not open the progress window: " + window.error().text);
  }

  if (const auto problem = location_problem(platform)) {
    fail_update(app, *problem, "");
    return;
  }

  log_updater("downloading " + update.download_url);
  DownloadProgress progress;
  const shell::UpdateChunkCallback on_chunk = [&](std::size_t length,
                                                  std::optional<std::uint64_t> total) {
    if (progress.add_chunk(length, total, platform.monotonic_now())) {
      set_update_phase(app, UpdateDownloading{progress.received(), total});
    }
  };
  const shell::UpdateEndCallback on_end = [&app] { set_update_phase(app, UpdateInstalling{}); };
  const auto archive = service.download(update, on_chunk, on_end);
  if (!archive) {
    fail_update(app, download_failure_reason(archive.error()), archive.error().text);
    return;
  }
  log_updater("downloaded and verified " + std::to_string(archive->size()) + " bytes");

  // Read before the bundles are swapped: afterwards the running executable's path points into
  // the old bundle's new place, which the installation removes.
  const auto executable = platform.executable_path();
  const auto installed = service.install(update, *archive, install_destination(platform));
  if (!installed) {
    fail_update(app, install_failure_reason(installed.error()), installed.error().text);
    return;
  }
  log_updater("installed version " + update.version + ", relaunching");
  set_update_phase(app, UpdateRestarting{});
  platform.pause(kPauseBeforeRelaunch);
  relaunch(app, platform, executable);
}

}  // namespace pellora
