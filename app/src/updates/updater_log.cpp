/*
 * Builds the whole prefixed line in memory, then writes it with one call and flushes.
 */
#include "updates/updater_log.h"

#include <cstdio>
#include <string>

namespace pellora {

void log_updater(std::string_view message) {
  std::string line = "[pellora] updater: ";
  line.append(message);
  line.push_back('\n');
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace pellora
