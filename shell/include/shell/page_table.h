#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One built-in page: its absolute path in the app page scheme and its Brotli stream.
struct StoredPage {
  std::string_view path;
  std::span<const std::uint8_t> stored;
};

// The built-in pages, kept compressed; every read decompresses afresh into a new buffer.
class PageTable {
 public:
  PageTable() = default;
  explicit PageTable(std::span<const StoredPage> entries) : entries_(entries) {}

  // The page whose path equals `path` byte for byte, or nothing when no entry has that path or
  // its stream does not decode to its end.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> read(std::string_view path) const;

  // The entries in table order.
  [[nodiscard]] std::span<const StoredPage> entries() const { return entries_; }

 private:
  std::span<const StoredPage> entries_;
};

// Decodes one complete Brotli stream; nothing when it is damaged or cut short.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decode(
    std::span<const std::uint8_t> stored);

}  // namespace shell
