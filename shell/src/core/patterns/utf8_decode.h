#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/utf8.h"

namespace shell::patterns {

// Bytes that do not start a valid UTF-8 sequence decode to this base plus the byte, a value
// outside Unicode: such a byte stays a unit of its own that matches only itself.
inline constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes one scalar value at `text[pos]`, advancing `pos` past it. Overlong forms, surrogates
// and truncated sequences decode byte by byte as invalid units.
inline char32_t decode_utf8_at(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  if (const auto value = shell::decode_well_formed(text, pos)) {
    return *value;
  }
  ++pos;
  return kInvalidByteBase + lead;
}

inline std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    out.push_back(decode_utf8_at(text, pos));
  }
  return out;
}

// Appends the UTF-8 form of a scalar value (or the invalid byte it stands for).
inline void append_utf8(std::string& out, char32_t c) {
  if (c >= kInvalidByteBase) {
    out += static_cast<char>(static_cast<unsigned char>(c - kInvalidByteBase));
  } else {
    shell::append_utf8(out, c);
  }
}

// Text as scalar values, each invalid byte read as U+FFFD (as a string of scalar values would
// hold it).
inline std::u32string to_scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = decode_utf8_at(text, pos);
    out.push_back(c >= kInvalidByteBase ? char32_t{0xFFFD} : c);
  }
  return out;
}

inline std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    append_utf8(out, c);
  }
  return out;
}

}  // namespace shell::patterns
