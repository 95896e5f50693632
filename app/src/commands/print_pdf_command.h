#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/result.h"
#include "shell/task.h"
#include "shell/window.h"

namespace pellora {

// The body of `mac_print_pdf` once the caller and the arguments are read: checks and decodes
// the base64 `pdf` text here, then prints the document as a sheet of the caller's window with
// the normalised job name, and replies "printed" or "cancelled", or an error text.
shell::Task<shell::Result<nlohmann::json>> mac_print_pdf(shell::AppHandle app, shell::Window caller,
                                                         std::string pdf,
                                                         std::optional<std::string> job_name);

}  // namespace pellora
