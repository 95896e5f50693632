#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace shell::patterns {

// Bytes that do not start a valid UTF-8 sequence decode to this base plus the byte, a value
// outside Unicode: such a byte stays a unit of its own that matches only itself.
inline constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes one scalar value at `text[pos]`, advancing `pos` past it. Overlong forms, surrogates
// and truncated sequences decode byte by byte as invalid units.
inline char32_t decode_utf8_at(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  }
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return kInvalidByteBase + lead;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0u) != 0x80u) {
      ++pos;
      return kInvalidByteBase + lead;
    }
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return kInvalidByteBase + lead;
  }
  pos += length;
  return value;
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
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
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
