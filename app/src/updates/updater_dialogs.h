#pragma once

#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/window.h"

namespace pellora {

// The window an updater dialog is attached to: the first window other than "update" that is
// visible and focused, else the first visible one, else none. A query that fails counts as
// "no". Off the main thread (the queries wait for the main loop).
std::optional<shell::Window> updater_dialog_parent(const shell::AppHandle& app);

// An updater dialog without buttons yet: the headline as its title, `detail` as its message,
// and the parent above. The caller adds the buttons and shows it.
shell::MessageDialog build_updater_message(const shell::AppHandle& app, shell::MessageKind kind,
                                           std::string headline, std::string detail);

// build_updater_message with the standard OK button, shown without waiting for the answer; a
// failure to show it is ignored.
void show_updater_message(const shell::AppHandle& app, shell::MessageKind kind,
                          std::string headline, std::string detail);

}  // namespace pellora
