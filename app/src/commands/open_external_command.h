#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/result.h"

namespace pellora {

// The body of the command `mac_open_external`: checks the address with
// `validate_external_url` and opens its normal form with the system's default handler.
// Replies JSON null, or the refusal text, or the opener's error text. Any thread; touches no
// window and holds no lock.
shell::Result<nlohmann::json> mac_open_external(const shell::AppHandle& app, std::string_view url);

}  // namespace pellora
