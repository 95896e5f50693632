/*
 * Answers from the auth record kept in the application's shared state.
 */
#include "windows/auth.h"

#include "windows/app_state.h"

namespace pellora {

bool is_signed_in(const shell::AppHandle& app) {
  return shared_app_state(app)->auth.get().signed_in;
}

}  // namespace pellora
