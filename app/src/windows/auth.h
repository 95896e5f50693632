#pragma once

#include "shell/app.h"

namespace pellora {

// The last accepted sign-in report (false before the first). Any thread.
bool is_signed_in(const shell::AppHandle& app);

}  // namespace pellora
