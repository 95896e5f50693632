/*
 * Restarts the app from its bundle by starting a detached helper process and then exiting. When no
 * bundle is found or the helper cannot be started, the app's standard restart is used instead.
 */
#include "updates/relaunch.h"

#include "shell/utf8.h"
#include "updates/install_location.h"
#include "updates/updater_log.h"

namespace pellora {

std::vector<std::string> relaunch_command(std::int64_t process_id,
                                          const std::filesystem::path& bundle) {
  // After "-c" and the script, sh assigns the next arguments to $0 and $1: the process id and the
  // bundle path. Passed this way, a path with spaces needs no quoting.
  return {"/bin/sh", "-c", std::string(kRelaunchScript), std::to_string(process_id),
          bundle.native()};
}

void relaunch(const shell::AppHandle& app, const UpdatePlatform& platform,
              const std::optional<std::filesystem::path>& executable) {
  const auto bundle = executable ? executable_bundle(*executable) : std::nullopt;
  if (!bundle) {
    log_updater("bundle path not found, using the standard restart");
    app.restart();
    return;
  }
  const auto started = platform.spawn_detached(relaunch_command(platform.process_id, *bundle));
  if (!started) {
    log_updater("relaunch helper failed (" + started.error().text +
                "), using the standard restart");
    app.restart();
    return;
  }
  log_updater("relaunching " +
              shell::to_valid_utf8(bundle->native(), shell::Utf8Replacement::each_byte) +
              " after exit");
  app.exit(0);
}

}  // namespace pellora
