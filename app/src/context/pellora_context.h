#pragma once

#include <memory>
#include <optional>

#include "shell/app_context.h"
#include "shell/command_access.h"
#include "shell/page_table.h"
#include "shell/result.h"

namespace pellora {

// Where the context-building thread leaves the context for run_app. Both hold a share; the
// slot goes when the last share is let go.
struct AppContextSlot {
  std::optional<shell::AppContext> context;
};

// The table of the built-in pages in the program image.
shell::PageTable builtin_page_table();

// The body of the context-building thread: builds the context from `pages`, stores it in the
// slot and lets go of its share.
void app_context_thread_main(shell::PageTable pages, std::shared_ptr<AppContextSlot> slot);

// The whole application context (build_app_context's result).
shell::AppContext make_app_context(shell::PageTable pages);

// Builds the configuration, package information and permission tables and takes over `pages`.
// Anything that goes wrong ends the process (a version that does not parse, a pattern that
// does not compile).
shell::AppContext build_app_context(shell::PageTable pages);

// The permission tables stored in the program image, with every pattern compiled.
shell::Result<shell::CommandAccessTables> compile_permission_tables();

}  // namespace pellora
