#pragma once

// An archive writer whose output stays in memory, for tests that build archives to read back.

#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

struct ArchiveBytes {
  std::vector<std::uint8_t> bytes;
};

inline la_ssize_t append_archive_bytes(archive* /*writer*/, void* data, const void* buffer,
                                       std::size_t length) {
  auto& sink = *static_cast<ArchiveBytes*>(data);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  sink.bytes.insert(sink.bytes.end(), bytes, bytes + length);
  return static_cast<la_ssize_t>(length);
}

// Opens `writer` to append everything it writes to `sink`.
inline int open_in_memory(archive* writer, ArchiveBytes& sink) {
  return archive_write_open(writer, &sink, nullptr, &append_archive_bytes, nullptr);
}

}  // namespace test_support
