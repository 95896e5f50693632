#pragma once

#include <string_view>

#include "shell/log.h"

namespace pellora {

// The program's own lines of the log, and the updater's among them.
inline constexpr shell::LogChannel kPelloraLog{"[pellora] "};
inline constexpr shell::LogChannel kUpdaterLog{"[pellora] updater: "};

// Writes "[pellora] updater: <message>" as one line of the log (kUpdaterLog). Any thread.
void log_updater(std::string_view message);

}  // namespace pellora
