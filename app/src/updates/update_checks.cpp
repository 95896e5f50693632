#include "updates/update_checks.h"

namespace pellora {

void manual_update_check(const shell::AppHandle& app) {
  (void)app;
}

void automatic_update_checks(shell::AppHandle app) {
  (void)app;
}

}  // namespace pellora
