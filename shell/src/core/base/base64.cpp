/*
 * Decodes Base64 text into bytes under one of three rule sets. Strict and lenient reading share
 * decode_checked, which refuses malformed text, while decode_forgiving skips what it cannot read.
 * Both hand runs of plain alphabet characters to whole_groups and go one character at a time
 * around everything else, using lookup tables built at compile time. The functions that write to
 * `out` do not check its size, so the caller must provide enough room, as decode_base64 does.
 */
#include "shell/base64.h"

#include <array>
#include <string_view>

namespace shell {
namespace {

// The byte classes of the reader: alphabet values are 0 to 63.
constexpr std::uint8_t kInvalid = 0x80;
// These classes all lie above 63, so the single test `< 64` picks out the alphabet characters.
constexpr std::uint8_t kWhiteSpace = 0x81;
constexpr std::uint8_t kPadding = 0x82;

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> classes{};
  // Bytes not assigned below stay invalid, among them '-' and '_' of the URL-safe alphabet.
  for (auto& c : classes) {
    c = kInvalid;
  }
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    // The position in the alphabet is the six-bit value: 'A' is 0, 'a' 26, '0' 52 and '/' 63.
    classes[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  classes['\t'] = kWhiteSpace;
  classes['\n'] = kWhiteSpace;
  classes['\r'] = kWhiteSpace;
  classes[' '] = kWhiteSpace;
  classes['='] = kPadding;
  return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

// Per position in a group of four: the character's six bits already shifted into place in a
// 24-bit group, or bit 24 for every byte that is not an alphabet character.
constexpr std::uint32_t kNotAlphabet = 0x0100'0000;

constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = kClasses[i] < 64 ? static_cast<std::uint32_t>(kClasses[i]) << shift : kNotAlphabet;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kShift18 = make_shifted(18);
constexpr std::array<std::uint32_t, 256> kShift12 = make_shifted(12);
constexpr std::array<std::uint32_t, 256> kShift6 = make_shifted(6);
constexpr std::array<std::uint32_t, 256> kShift0 = make_shifted(0);

// "TWFu" has the values 19, 22, 5 and 46, which combine to 0x4D616E, the bytes of "Man". A mark
// from kNotAlphabet lies above these 24 bits, so it survives the OR and one test covers all four
// characters.
inline std::uint32_t group_of_four(const unsigned char* in) {
  return kShift18[in[0]] | kShift12[in[1]] | kShift6[in[2]] | kShift0[in[3]];
}

inline void put_group(std::uint8_t* out, std::uint32_t group) {
  out[0] = static_cast<std::uint8_t>(group >> 16);
  out[1] = static_cast<std::uint8_t>(group >> 8);
  out[2] = static_cast<std::uint8_t>(group);
}

// Whole groups of alphabet characters from `in[i]` on, eight characters at a time, until a
// byte that is not in the alphabet or fewer than four characters are left.
inline void whole_groups(const unsigned char* in, std::size_t n, std::size_t& i, std::uint8_t* out,
                         std::size_t& o) {
  while (i + 8 <= n) {
    const std::uint32_t first = group_of_four(in + i);
    const std::uint32_t second = group_of_four(in + i + 4);
    // Neither group has been written yet, so leaving here loses nothing.
    if (((first | second) & kNotAlphabet) != 0) {
      break;
    }
    put_group(out + o, first);
    put_group(out + o + 3, second);
    o += 6;
    i += 8;
  }
  // Takes a single last group, or the good first half of a pair the loop gave up on. If this group
  // fails too, `i` stays in front of it for the caller.
  if (i + 4 <= n) {
    const std::uint32_t group = group_of_four(in + i);
    if ((group & kNotAlphabet) == 0) {
      put_group(out + o, group);
      o += 3;
      i += 4;
    }
  }
}

// Returns the number of bytes written, or nullopt for refused text; by then `out` may already hold
// some decoded bytes.
std::optional<std::size_t> decode_checked(const unsigned char* in, std::size_t n, std::uint8_t* out,
                                          bool strict) {
  std::size_t o = 0;
  std::size_t i = 0;
  std::uint32_t bits = 0;  // pending bits, low `pending` bits of it
  int pending = 0;
  int padding = 0;
  while (i < n) {
    // Whole groups can be read only on a group boundary, since pending bits would shift everything
    // after them. After a '=' the slow path must see each character in order to refuse data there.
    if (pending == 0 && padding == 0) {
      const std::size_t before = i;
      whole_groups(in, n, i, out, o);
      if (i >= n) {
        break;
      }
      // After progress the fast path is tried again; without progress one character is read below,
      // so the loop always advances.
      if (i != before) {
        continue;
      }
    }
    const std::uint8_t c = kClasses[in[i++]];
    if (c < 64) {
      if (padding != 0) {
        return std::nullopt;
      }
      bits = (bits << 6) | c;
      pending += 6;
      if (pending >= 8) {
        pending -= 8;
        // In "TQ==" the values 19 and 16 give 12 bits, 1232. The upper eight are 77, 'M', and the
        // lower four stay pending.
        out[o++] = static_cast<std::uint8_t>(bits >> pending);
        bits &= (1u << pending) - 1;
      }
    } else if (c == kWhiteSpace && !strict) {
      continue;
    } else if (c == kPadding) {
      ++padding;
    } else {
      return std::nullopt;
    }
  }
  // Six pending bits mean a lone last character, which cannot form a byte. Leftover bits must be
  // zero, so "TQ==" passes and "TR==" is refused. Lenient reading takes up to two '=' even where
  // none are needed.
  if (padding >= 3 || pending == 6 || bits != 0) {
    return std::nullopt;
  }
  // Strict: exactly the padding that completes the last group (12 bits read: two, 18: one).
  if (strict && padding != (pending == 4 ? 2 : pending == 2 ? 1 : 0)) {
    return std::nullopt;
  }
  return o;
}

// Has no failure result. A '=' fills a place in its group with zero bits, and reading goes on
// after it, so "TQ==TWFu" gives "M" followed by "Man". An incomplete last group is dropped:
// "TWFuTQ" gives just "Man".
std::size_t decode_forgiving(const unsigned char* in, std::size_t n, std::uint8_t* out) {
  std::size_t o = 0;
  std::size_t i = 0;
  std::uint32_t group = 0;
  int counted = 0;         // characters of the current group so far
  bool third_pad = false;  // the group's third character was '='
  bool fourth_pad = false;
  while (i < n) {
    if (counted == 0) {
      whole_groups(in, n, i, out, o);
      if (i >= n) {
        break;
      }
    }
    const std::uint8_t c = kClasses[in[i++]];
    if (c >= 64 && c != kPadding) {
      continue;
    }
    const bool is_padding = c == kPadding;
    group = (group << 6) | (is_padding ? 0u : c);
    // The flags move along with the characters, so at the fourth one they describe places three
    // and four, and nothing remains from the previous group. A '=' in the first two places adds
    // zero bits without shortening the output.
    third_pad = fourth_pad;
    fourth_pad = is_padding;
    if (++counted == 4) {
      out[o++] = static_cast<std::uint8_t>(group >> 16);
      if (!third_pad) {
        out[o++] = static_cast<std::uint8_t>(group >> 8);
      }
      if (!fourth_pad) {
        out[o++] = static_cast<std::uint8_t>(group);
      }
      counted = 0;
      group = 0;
    }
  }
  return o;
}

}  // namespace

// Text and output are separate buffers here; `out` needs room for the whole decoded text, and its
// contents are of use only up to the returned count.
std::optional<std::size_t> decode_base64_into(std::string_view text, std::uint8_t* out,
                                              Base64Rules rules) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  switch (rules) {
    case Base64Rules::Strict:
      return decode_checked(in, text.size(), out, true);
    case Base64Rules::Lenient:
      return decode_checked(in, text.size(), out, false);
    case Base64Rules::Forgiving:
      return decode_forgiving(in, text.size(), out);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, Base64Rules rules) {
  // Sized from the text length before decoding, then cut to the bytes written, since padding and
  // skipped characters yield none.
  std::vector<std::uint8_t> bytes(base64_decoded_capacity(text.size()));
  const auto written = decode_base64_into(text, bytes.data(), rules);
  if (!written) {
    return std::nullopt;
  }
  bytes.resize(*written);
  return bytes;
}

}  // namespace shell
