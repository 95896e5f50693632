#pragma once

#include "shell/app.h"
#include "shell/result.h"

namespace pellora {

// Opens the installer download address in the default browser for a manual installation.
// The address is checked like every address opened outside the program and logged on standard
// error as "[pellora] opening the installer download: <address>". The error is the check's or
// the system opener's text. Any thread.
shell::Result<void> open_installer_download(const shell::AppHandle& app);

}  // namespace pellora
