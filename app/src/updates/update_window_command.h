#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/result.h"
#include "shell/window.h"

namespace pellora {

// The body of the page command of "update", for the action its page asks for:
//   "state"    the stored update's JSON form, or null when none is stored;
//   "close"    after a failure: clears the stored update, then asks `caller` to close;
//   "download" after a failure: open_installer_download.
// "close" and "download" without a failure on show answer "the update is still in progress";
// any other action (letter case counts) "unknown action"; a caller other than "update" "not
// available in this window", whatever the action. Nothing else changes the stored update.
// Any thread.
shell::Result<nlohmann::json> mac_update_window(const shell::AppHandle& app,
                                                const shell::Window& caller,
                                                std::string_view action);

}  // namespace pellora
