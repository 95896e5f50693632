#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace pellora::test_support {

// ASCII upper case of `text`.
inline std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// `host` with its first byte written as a percent escape ("%6Cocalhost"), which the URL parser
// decodes back.
inline std::string host_with_first_byte_percent_encoded(const std::string& host) {
  char escape[4];
  std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(host.front()));
  return escape + host.substr(1);
}

// `host` with its first letter that has a Cyrillic look-alike replaced by it (in UTF-8), or
// nothing when no letter has one.
inline std::optional<std::string> host_with_cyrillic_look_alike(const std::string& host) {
  struct LookAlike {
    char latin;
    const char* cyrillic;
  };
  constexpr LookAlike kLookAlikes[] = {
      {'a', "\xd0\xb0"}, {'c', "\xd1\x81"}, {'e', "\xd0\xb5"},
      {'o', "\xd0\xbe"}, {'p', "\xd1\x80"}, {'x', "\xd1\x85"},
  };
  for (std::size_t i = 0; i < host.size(); ++i) {
    for (const auto& look_alike : kLookAlikes) {
      if (host[i] == look_alike.latin) {
        return host.substr(0, i) + look_alike.cyrillic + host.substr(i + 1);
      }
    }
  }
  return std::nullopt;
}

// `host` in full-width letters and digits (U+FF01..U+FF5E), which IDNA maps back to ASCII.
inline std::string full_width(const std::string& host) {
  std::string out;
  for (char c : host) {
    if (c > 0x20 && c < 0x7f) {
      const unsigned code = 0xFF00u + static_cast<unsigned char>(c) - 0x20u;
      out += static_cast<char>(0xE0u | (code >> 12));
      out += static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
      out += static_cast<char>(0x80u | (code & 0x3Fu));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace pellora::test_support
