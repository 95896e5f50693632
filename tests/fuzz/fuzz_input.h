// Reading a fuzzer's bytes as a small structured input: flag bytes, numbers and texts cut at
// NUL bytes. Reading past the end gives zeros and empty texts, so every input is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : text_(reinterpret_cast<const char*>(data), size) {}

  [[nodiscard]] bool empty() const { return text_.empty(); }

  std::uint8_t byte() {
    if (text_.empty()) {
      return 0;
    }
    const auto value = static_cast<std::uint8_t>(text_.front());
    text_.remove_prefix(1);
    return value;
  }

  std::uint16_t u16() {
    const std::uint16_t high = byte();
    return static_cast<std::uint16_t>((high << 8) | byte());
  }

  // The text up to the next NUL byte (which is consumed), or the rest.
  std::string_view text() {
    const auto end = text_.find('\0');
    const std::string_view part = text_.substr(0, end);
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
    return part;
  }

  std::string_view rest() {
    const std::string_view all = text_;
    text_ = {};
    return all;
  }

 private:
  std::string_view text_;
};

// Ends the run with `what` on standard error, so that the fuzzer records the input.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

inline void check(bool holds, const std::string& what) {
  if (!holds) {
    fail(what);
  }
}

}  // namespace fuzz
