#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/self_update.h"

namespace shell::updater {

// The largest archive a download accepts.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{2} << 30;

// How requests reach the server.
struct Transport {
  // PEM text of every certificate authority to trust; empty: libcurl's default trust store.
  std::string ca_pem;
  // Plain http as well as https: only for tests and benchmarks on the loopback interface.
  bool allow_plain_http = false;
};

// The system's trust store with `extra_pem` appended; empty when `extra_pem` is empty (libcurl
// then uses the system store by itself).
std::string trust_store_with(std::string_view extra_pem);

// A valid Content-Length value (decimal digits, optional surrounding blanks, within 64 bits).
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// GET `url` with the time limit for the whole request, at most `max_bytes` of body. A status
// outside 200-299 is an Http error "<what> failed with status: <status>".
UpdateResult<std::string> fetch_text(const std::string& url, std::chrono::milliseconds timeout,
                                     std::size_t max_bytes, std::string_view what,
                                     const Transport& transport);

// GET `url` asking for "application/octet-stream", without a time limit: `on_chunk` per body
// chunk with the announced total, `on_end` once when the body is complete. A status outside
// 200-299 is the Http error "Download request failed with status: <status>" (no chunk is
// reported for its body).
UpdateResult<std::vector<std::uint8_t>> download_body(const std::string& url,
                                                      const UpdateChunkCallback& on_chunk,
                                                      const UpdateEndCallback& on_end,
                                                      const Transport& transport);

}  // namespace shell::updater
