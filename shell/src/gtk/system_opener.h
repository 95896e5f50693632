#pragma once

#include <string>

#include "shell/result.h"

namespace shell::gtk {

// Opens an address with the desktop's default handler for its scheme.
Result<void> open_with_default_handler(const std::string& address);

// Shows a file in the desktop's file manager (FileManager1 over the session bus), or opens its
// folder when no file manager answers. Returns at once; main thread.
Result<void> reveal_in_file_manager(const std::string& path);

}  // namespace shell::gtk
