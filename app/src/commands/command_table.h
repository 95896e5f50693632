#pragma once

#include <span>
#include <string_view>

#include "shell/app.h"
#include "shell/invocation.h"
#include "shell/task.h"

namespace pellora {

// One command's task: it takes the calling window where the body needs it, reads the arguments
// in their fixed order (the first failure is the reply and the body does not run), runs the
// body and replies once.
using CommandTask = shell::Task<void> (*)(shell::AppHandle, shell::Invocation);

// One row of the program's command table: the name a page calls, and its task.
struct CommandRow {
  std::string_view name;
  CommandTask task = nullptr;
};

// The program's ten IPC commands, one row each.
std::span<const CommandRow> command_table();

// The row whose name is exactly `name` (same bytes, same length), or nullptr.
const CommandRow* find_command(std::string_view name);

// The IPC command handler: starts the matching command's task on the runtime and returns true,
// or returns false for any other name (the shell then answers "Command <name> not found").
// Never blocks and never replies itself.
bool dispatch_command(const shell::AppHandle& app, shell::Invocation invocation);

}  // namespace pellora
