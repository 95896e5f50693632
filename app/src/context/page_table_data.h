#pragma once

#include <span>

#include "shell/page_table.h"

namespace pellora::context {

// The built-in pages of offline/, compressed at build time, in file-name order.
std::span<const shell::StoredPage> stored_pages();

}  // namespace pellora::context
