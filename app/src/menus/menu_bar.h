#pragma once

#include "shell/app.h"
#include "shell/menu.h"
#include "shell/result.h"

namespace pellora {

// The application's seven menus; stores the Light/Dark pair in AppState. Main thread.
shell::Result<shell::MenuBar> build_menu_bar(const shell::AppHandle& app);

}  // namespace pellora
