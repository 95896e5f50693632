/*
 * Decodes, encodes, validates, repairs and trims UTF-8. The reading functions share one check,
 * sequence_length, which measures the sequence at an offset and reports 0 when it is ill-formed;
 * scalar_value then turns a sequence that passed into a code point. Callers differ only in what
 * they do with a failure: stop, report it, or write a replacement and step over the bad bytes by
 * the given Utf8Replacement rule.
 */
#include "shell/utf8.h"

namespace shell {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0u) == 0x80u;
}

// The length of the well-formed sequence at `text[i]`, or 0 when it is ill-formed; then
// `subpart` is the length of its maximal subpart (at least 1). The second byte's range depends
// on the lead, which rules out overlong forms, surrogates and values above U+10FFFF.
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& subpart) {
  const unsigned char lead = byte_at(text, i);
  if (lead < 0x80) {
    return 1;
  }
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
    subpart = 1;
    return 0;
  }
  // Example: "E2 82" at the end of the text needs two more bytes but has one, so subpart becomes
  // 2. For "E0 80" the second byte is below A0, so subpart is 1 and the 80 is examined again as a
  // lead.
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < needed; ++k, ++j) {
    if (j >= text.size()) {
      subpart = j - i;
      return 0;
    }
    const unsigned char next = byte_at(text, j);
    if (next < lower || next > upper) {
      subpart = j - i;
      return 0;
    }
    // Only the second byte has a lead-dependent range; later ones take the full 80 to BF.
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

// The scalar value of the well-formed sequence text[i, i + length).
char32_t scalar_value(std::string_view text, std::size_t i, std::size_t length) {
  const unsigned char lead = byte_at(text, i);
  if (length == 1) {
    return lead;
  }
  // The mask strips the length marker from the lead: 1F for two bytes, 0F for three, 07 for four.
  // E2 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t value = lead & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    value = (value << 6) | (byte_at(text, i + k) & 0x3Fu);
  }
  return value;
}

}  // namespace

// Leaves `pos` where it was on failure, so the caller decides how to go on. `pos` must be below
// text.size(), since the lead byte is read without a bounds check.
std::optional<char32_t> decode_well_formed(std::string_view text, std::size_t& pos) {
  std::size_t subpart = 0;
  const std::size_t length = sequence_length(text, pos, subpart);
  if (length == 0) {
    return std::nullopt;
  }
  const char32_t value = scalar_value(text, pos, length);
  pos += length;
  return value;
}

// Moves `pos` forward by at least one byte even on bad input, which lets decode_utf8 loop until
// the end. For a truncated "E2 82", each_byte yields two replacement characters and the other rule
// yields one.
char32_t decode_next(std::string_view text, std::size_t& pos, Utf8Replacement rule) {
  std::size_t subpart = 0;
  const std::size_t length = sequence_length(text, pos, subpart);
  if (length == 0) {
    pos += rule == Utf8Replacement::each_byte ? 1 : subpart;
    return kReplacementCharacter;
  }
  const char32_t value = scalar_value(text, pos, length);
  pos += length;
  return value;
}

// Expects a Unicode scalar value and picks the shortest form. U+20AC falls in the three-byte
// branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0u | (c >> 6)));
    out.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0u | (c >> 12)));
    out.push_back(static_cast<char>(0x80u | ((c >> 6) & 0x3Fu)));
    out.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
  } else {
    out.push_back(static_cast<char>(0xF0u | (c >> 18)));
    out.push_back(static_cast<char>(0x80u | ((c >> 12) & 0x3Fu)));
    out.push_back(static_cast<char>(0x80u | ((c >> 6) & 0x3Fu)));
    out.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (byte_at(text, i) < 0x80) {
      ++i;
      continue;
    }
    std::size_t subpart = 0;
    const std::size_t length = sequence_length(text, i, subpart);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

void append_valid_utf8(std::string& out, std::string_view text, Utf8Replacement rule) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (byte_at(text, i) < 0x80) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    std::size_t subpart = 0;
    const std::size_t length = sequence_length(text, i, subpart);
    if (length == 0) {
      out.append(kReplacementUtf8);
      i += rule == Utf8Replacement::each_byte ? 1 : subpart;
    } else {
      // Well-formed bytes are copied as they are, without a decode and encode round trip.
      out.append(text.substr(i, length));
      i += length;
    }
  }
}

std::vector<char32_t> decode_utf8(std::string_view text, Utf8Replacement rule) {
  std::vector<char32_t> out;
  // No sequence is shorter than one byte, so the byte count is an upper bound and the vector does
  // not reallocate.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    out.push_back(decode_next(text, pos, rule));
  }
  return out;
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
  std::string out;
  // A lower bound only: code points from U+0080 up take two to four bytes.
  out.reserve(code_points.size());
  for (const char32_t c : code_points) {
    append_utf8(out, c);
  }
  return out;
}

std::string to_valid_utf8(std::string_view text, Utf8Replacement rule) {
  std::string out;
  out.reserve(text.size());
  append_valid_utf8(out, text, rule);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Returns a view into `text`, so it lives no longer than the caller's buffer. Ill-formed bytes
// count as content and stop the trim on either side. Text that is all white space ends the first
// loop with begin at the end and gives an empty view.
std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t subpart = 0;
    const std::size_t length = sequence_length(text, begin, subpart);
    if (length == 0 || !is_unicode_white_space(scalar_value(text, begin, length))) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last sequence starts at the nearest byte before `end` that is not a continuation.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(byte_at(text, start))) {
      --start;
    }
    std::size_t subpart = 0;
    const std::size_t length = sequence_length(text, start, subpart);
    // The lengths must agree, or the bytes up to `end` are not one whole sequence. This also
    // excludes length 0, which scalar_value could not handle, because end - start is at least 1.
    if (length != end - start || !is_unicode_white_space(scalar_value(text, start, length))) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace shell
