#include "updates/update_failure.h"

#include <utility>

#include "updates/installer_download.h"
#include "updates/update_state.h"
#include "updates/updater_dialogs.h"
#include "updates/updater_log.h"

namespace pellora {

std::string write_probe_reason(const std::string& folder_name) {
  return "Your Mac account cannot change the \u201c" + folder_name +
         "\u201d folder that Pellora is in, so the app cannot replace itself.";
}

// The signature test comes first, so an error that also counts as a denied permission is still
// reported as unverified.
const char* install_failure_reason(const shell::UpdateError& error) {
  if (error.is_signature_error()) {
    return kSignatureReason;
  }
  if (error.kind == shell::UpdateErrorKind::AuthenticationRefused || error.is_permission_denied()) {
    return kNotAllowedReason;
  }
  return kNotInstalledReason;
}

const char* download_failure_reason(const shell::UpdateError& error) {
  // The download is written into the bundle's folder: a full disk or a folder that refuses the
  // file is the installation's failure, whatever the connection did.
  if (error.kind == shell::UpdateErrorKind::FileSystem) {
    return install_failure_reason(error);
  }
  return error.is_signature_error() ? kSignatureReason : kDownloadReason;
}

void fail_update(const shell::AppHandle& app, const std::string& reason,
                 const std::string& detail) {
  log_updater("update failed: " + reason + " " + detail);
  if (app.window_by_label(kUpdateWindowLabel)) {
    // The page shows its failed view and offers the installer; the state stays until the
    // window closes.
    set_update_phase(app, UpdateFailed{reason, detail});
    return;
  }
  // The dialog leaves out `detail`, which in this case reaches only the log.
  auto dialog =
      build_updater_message(app, shell::MessageKind::Warning, "The update could not be installed.",
                            reason + "\n\n" + kManualInstallSteps);
  dialog.buttons = std::pair<std::string, std::string>{"Download the installer", "Close"};
  const auto answer = app.ask_message_dialog(std::move(dialog));
  if (answer.ok() && *answer) {
    const auto opened = open_installer_download(app);
    if (!opened.ok()) {
      log_updater("could not open the installer download: " + opened.error().text);
    }
  }
  // Emptied after the answer, whichever it was and even when the download page could not be
  // opened.
  lock_update_state()->reset();
}

}  // namespace pellora
