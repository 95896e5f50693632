#pragma once

#include <string_view>

namespace pellora {

// Writes "[pellora] updater: <message>" and a line end to standard error in one write, so that
// lines of different threads never interleave. Any thread.
void log_updater(std::string_view message);

}  // namespace pellora
