// UTF-8 checking and decoding with replacement, as the URL parser reads its input.

#include <cstddef>
#include <string>
#include <string_view>

#include "url_internal.h"

namespace shell::url_detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at text[i], or 0 with `consumed` set to the
// number of bytes the decoder swallows before it reports an error (the maximal subpart).
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& consumed) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) {
      lower = 0xA0;
    } else if (lead == 0xED) {
      upper = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) {
      lower = 0x90;
    } else if (lead == 0xF4) {
      upper = 0x8F;
    }
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < needed; ++k, ++j) {
    if (j >= text.size()) {
      consumed = text.size() - i;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(text[j]);
    if (byte < lower || byte > upper) {
      consumed = j - i;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, i, consumed);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

void append_utf8_with_replacement(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, i, consumed);
    if (length == 0) {
      out.append(kReplacement);
      i += consumed;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
}

}  // namespace shell::url_detail
