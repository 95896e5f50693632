#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pellora {

// Progress states are published at most every 100 ms while a download runs, besides the first
// chunk and the chunk that reaches the announced total.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// The count of one download and when it was last published.
class DownloadProgress {
 public:
  // Counts a chunk of `length` bytes received at `now`; true when this count is to be
  // published (it then counts as published at `now`).
  bool add_chunk(std::size_t length, std::optional<std::uint64_t> total,
                 std::chrono::steady_clock::time_point now);

  [[nodiscard]] std::uint64_t received() const { return received_; }

 private:
  std::uint64_t received_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_published_;
};

}  // namespace pellora
