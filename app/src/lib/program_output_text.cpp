/*
 * Turns raw bytes printed by a program into valid UTF-8 text without white space at either end.
 * Decoding runs first and replaces ill-formed bytes, so the trimming that follows works on
 * well-formed sequences. Both passes rest on the same sequence check, which reports either a
 * length or how many bytes to skip.
 */
#include "lib/program_output_text.h"

#include <cstddef>
#include <cstdint>

namespace pellora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The cast matters where char is signed: bytes from 0x80 up would be negative and fail the range
// comparisons.
unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The length of the well-formed sequence at `i`, or 0 when it is ill-formed; then `consumed`
// is the length of its maximal subpart (at least 1), which one replacement character stands for.
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& consumed) {
  const unsigned char lead = byte_at(text, i);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t needed = 0;
  // Bounds for the second byte. E0 and F0 raise the lower one to exclude overlong forms, ED lowers
  // the upper one to exclude surrogates, and F4 lowers it to stay within 0x10FFFF.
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
      consumed = j - i;
      return 0;
    }
    const unsigned char next = byte_at(text, j);
    if (next < lower || next > upper) {
      // The offending byte is not consumed, as it may start a sequence of its own: E2 82 41 gives
      // 2 here, so one replacement character is followed by the letter A.
      consumed = j - i;
      return 0;
    }
    // The narrowed bounds apply to the second byte only; later ones take the full continuation
    // range.
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

// The code point of the well-formed sequence text[i, i + length).
std::uint32_t code_point(std::string_view text, std::size_t i, std::size_t length) {
  const unsigned char lead = byte_at(text, i);
  if (length == 1) {
    return lead;
  }
  // The shift leaves just the payload bits of the lead byte: for length 3 it is 0xFF >> 4, or
  // 0x0F.
  std::uint32_t value = lead & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    value = (value << 6) | (byte_at(text, i + k) & 0x3Fu);
  }
  return value;
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  // A first estimate only: one bad byte becomes three, so the text can outgrow it.
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, i, consumed);
    if (length == 0) {
      text += kReplacement;
      i += consumed;
    } else {
      text += bytes.substr(i, length);
      i += length;
    }
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, begin, consumed);
    if (length == 0 || !is_white_space(code_point(text, begin, length))) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Steps back over continuation bytes to the likely lead byte, never past the part already
    // trimmed.
    while (start > begin && is_continuation(byte_at(text, start))) {
      --start;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, start, consumed);
    // The sequence must reach exactly to the end; stray continuation bytes give another length and
    // stop the trimming.
    if (length != end - start || !is_white_space(code_point(text, start, length))) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string program_output_text(std::string_view bytes) {
  // The trimmed view points into the temporary decoded string, which lives until the end of this
  // expression, so the copy has to be made here.
  return std::string(trim_white_space(decode_utf8_lossy(bytes)));
}

}  // namespace pellora
