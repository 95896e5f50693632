/*
 * Adds up the received bytes and limits how often the count is published.
 */
#include "updates/download_progress.h"

namespace pellora {

bool DownloadProgress::add_chunk(std::size_t length, std::optional<std::uint64_t> total,
                                 std::chrono::steady_clock::time_point now) {
  received_ += length;
  // An unknown total never counts as complete; timing alone decides then.
  const bool complete = total.has_value() && received_ >= *total;
  const bool due = !last_published_ || now - *last_published_ >= kProgressInterval;
  if (!complete && !due) {
    return false;
  }
  last_published_ = now;
  return true;
}

}  // namespace pellora
