#include "updates/utf8_text.h"

#include <cstddef>
#include <cstdint>

namespace pellora {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at `text[at]`; `length` is the number of bytes it took (1 for a byte
// that is replaced).
char32_t decode_one(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  length = 1;
  if (lead < 0x80) {
    return lead;
  }
  std::size_t needed = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return kReplacement;
  }
  if (text.size() - at <= needed) {
    return kReplacement;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    const std::uint8_t next = byte(i);
    if ((next & 0xC0u) != 0x80u) {
      return kReplacement;
    }
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kReplacement;
  }
  length = needed + 1;
  return value;
}

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 1;
    result.push_back(decode_one(text, at, length));
    at += length;
  }
  return result;
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
  std::string result;
  result.reserve(code_points.size());
  for (const char32_t c : code_points) {
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      result.push_back(static_cast<char>(0xC0u | (c >> 6)));
      result.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
    } else if (c < 0x10000) {
      result.push_back(static_cast<char>(0xE0u | (c >> 12)));
      result.push_back(static_cast<char>(0x80u | ((c >> 6) & 0x3Fu)));
      result.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
    } else {
      result.push_back(static_cast<char>(0xF0u | (c >> 18)));
      result.push_back(static_cast<char>(0x80u | ((c >> 12) & 0x3Fu)));
      result.push_back(static_cast<char>(0x80u | ((c >> 6) & 0x3Fu)));
      result.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
    }
  }
  return result;
}

std::string lossy_utf8(std::string_view text) {
  return encode_utf8(decode_utf8(text));
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace pellora
