#pragma once

#include "context/pellora_context.h"

namespace pellora::testing {

// The program's application context, built once for the whole test program.
inline const shell::AppContext& built_context() {
  static const shell::AppContext context = build_app_context(builtin_page_table());
  return context;
}

}  // namespace pellora::testing
