#pragma once

#include <string_view>

namespace shell {

// Marks on the way from the process's start to its first page, for measuring where start-up
// time goes. Off unless turned on (once, before the marks of interest); then each mark writes
// the line "startup-trace <ms> <what>" on standard error, <ms> being the system's monotonic
// clock in milliseconds with three decimals. Any thread.
void enable_startup_trace();
void startup_mark(std::string_view what);

}  // namespace shell
