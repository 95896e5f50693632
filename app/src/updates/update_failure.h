#pragma once

#include <string>

#include "shell/app.h"
#include "shell/self_update.h"

namespace pellora {

// Why an update could not be put in place, as the update window and the failure dialog say it.
inline constexpr const char* kTranslocationReason =
    "Pellora is running from a temporary copy that macOS made when it was opened from the "
    "download, so it cannot replace itself.";
inline constexpr const char* kOtherDriveReason =
    "Pellora is running from the disk image or another drive, so it cannot replace itself.";
inline constexpr const char* kSignatureReason =
    "The downloaded update could not be verified as coming from Tarvik, so it was not "
    "installed.";
inline constexpr const char* kDownloadReason =
    "The update could not be downloaded. Check your internet connection, or install it "
    "yourself.";
inline constexpr const char* kNotAllowedReason =
    "Pellora is not allowed to replace itself in the folder it is in.";
inline constexpr const char* kNotInstalledReason =
    "The update was downloaded but could not be installed.";
// The write-probe reason names the folder that holds the bundle.
std::string write_probe_reason(const std::string& folder_name);

// The manual installation, as the failure dialog lists it.
inline constexpr const char* kManualInstallSteps =
    "1. Click Download the installer.\n2. Open the downloaded file.\n3. Drag Pellora to "
    "Applications and choose Replace.\n4. Open Pellora again.";

// The reason for a failed download or installation, by the service's error kind.
const char* download_failure_reason(const shell::UpdateError& error);
const char* install_failure_reason(const shell::UpdateError& error);

// Ends a failed update: the log line, then the failed view of "update" when that window is
// open; otherwise a warning that offers the installer download (waiting for the answer) and an
// empty update slot afterwards. Off the main thread.
void fail_update(const shell::AppHandle& app, const std::string& reason, const std::string& detail);

}  // namespace pellora
