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

// How long a download may go without receiving anything.
inline constexpr std::chrono::milliseconds kDefaultStallLimit{60'000};

// How requests reach the server.
struct Transport {
  // PEM text of every certificate authority to trust; empty: libcurl's default trust store.
  std::string ca_pem;
  // Plain http as well as https: only for tests and benchmarks on the loopback interface.
  bool allow_plain_http = false;
  // A download that receives no byte for this long ends with a Network error. A download that
  // keeps moving has no time limit.
  std::chrono::milliseconds stall_limit{kDefaultStallLimit};
};

// The system's trust store with `extra_pem` appended; empty when `extra_pem` is empty (libcurl
// then uses the system store by itself).
std::string trust_store_with(std::string_view extra_pem);

// A valid Content-Length value (decimal digits, optional surrounding blanks, within 64 bits).
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// GET `url` with the time limit for the whole request, at most `max_bytes` of body. A status
// outside 200-299 is an Http error "<what> failed with status: <status>".
Result<std::string, UpdateError> fetch_text(const std::string& url,
                                            std::chrono::milliseconds timeout,
                                            std::size_t max_bytes, std::string_view what,
                                            const Transport& transport);

// Where a download's body goes, chunk by chunk; an error ends the download with it.
using BodyWriter = std::function<Result<void, UpdateError>(const char* data, std::size_t length)>;

// GET `url` asking for "application/octet-stream", without a time limit but with the transport's
// stall limit: each body chunk goes to `write`, then to `on_chunk` with the announced total;
// `on_end` once when the body is complete. At most kMaxArchiveBytes of body. A status outside
// 200-299 is the Http error "Download request failed with status: <status>" (no chunk is
// reported for its body). A response that announces two different lengths is a Network error.
Result<void, UpdateError> download_body(const std::string& url, const BodyWriter& write,
                                        const UpdateChunkCallback& on_chunk,
                                        const UpdateEndCallback& on_end,
                                        const Transport& transport);

}  // namespace shell::updater
