#include "updates/updater_log.h"

namespace pellora {

void log_updater(std::string_view message) {
  kUpdaterLog(message);
}

}  // namespace pellora
