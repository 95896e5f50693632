#pragma once

#include "shell/app.h"
#include "shell/self_update.h"
#include "updates/update_service.h"

namespace pellora {

// Installs `update` after the user chose "Update", on the calling (checking) thread: the first
// update state, the progress window, the install-location checks, the download with throttled
// progress, the installation and the relaunch. Every failure ends in the failed view of
// "update" or, without that window, in a dialog offering the installer. Returns unless the
// program ends for the relaunch.
void install_update(const shell::AppHandle& app, const shell::Update& update,
                    const UpdateService& service, const UpdatePlatform& platform);

// Removes what earlier installations left beside the running bundle (staging folders, an old
// bundle, downloads), logging each; nothing when the program does not run from a bundle.
void remove_earlier_update_leftovers(const UpdatePlatform& platform);

}  // namespace pellora
