// IPv4 and IPv6 addresses in URL hosts: parsing and serialisation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url_internal.h"

namespace shell::url_detail {
namespace {

// Every value at or above 2^32 fails as an address part, so larger numbers are held at 2^32.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 32;

// The radix is applied by the last line and not by the branches: 'a' gives 10, which passes for
// radix 16 but returns -1 for 8 or 10, as '8' does for radix 8.
int digit_value(char c, unsigned radix) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

// One dot-separated part: decimal, octal with a leading "0", or hexadecimal after "0x"; "0x"
// alone is zero. Nothing on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part is an error, so "1..2" fails here. What is left after removing "0x" may be
  // empty, and then the loop does not run and the value is zero.
  if (input.empty()) {
    return std::nullopt;
  }
  unsigned radix = 10;
  // The hexadecimal prefix has to be tested first, since "0x1F" also begins with '0'. The size
  // check keeps a lone "0" decimal, with its digit still there to read.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    const int digit = digit_value(c, radix);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * radix + static_cast<std::uint64_t>(digit);
    // Holding the value down after each digit keeps the product within 64 bits, at most 2^32 * 16
    // + 15. Without this a long run of digits could wrap round to a small, acceptable number.
    if (value > kNumberCap) {
      value = kNumberCap;
    }
  }
  return value;
}

// Digits are produced lowest first, so they are buffered and pushed in reverse. Ten places hold
// the largest value, 4294967295, and the do loop makes zero print as "0".
void append_decimal(std::uint32_t value, std::string& out) {
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) {
    out.push_back(digits[--count]);
  }
}

}  // namespace

// This test is looser than parse_ipv4_number: "a.09" is true here although 9 is not an octal
// digit, so finish_domain reports a bad IPv4 address and does not keep the text as a name.
bool ends_in_a_number(std::string_view domain) {
  if (domain.empty()) {
    return false;
  }
  std::string_view rest = domain;
  if (rest.back() == '.') {
    rest.remove_suffix(1);  // one trailing empty label is ignored
  }
  const std::size_t dot = rest.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  // A number is decimal (octal with a leading zero is decimal digits too) or "0x" followed by
  // hex digits; anything else is a name.
  if (last.empty() || !is_ascii_digit(last[0])) {
    return false;
  }
  std::string_view digits = last;
  bool hex = false;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    hex = true;
  }
  // For "0x" alone nothing is left to check and the answer is true, in line with parse_ipv4_number
  // reading it as zero.
  for (const char c : digits) {
    if (!(hex ? is_ascii_hex_digit(c) : is_ascii_digit(c))) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::string_view rest = input;
  if (!rest.empty() && rest.back() == '.') {
    rest.remove_suffix(1);  // one trailing empty part is ignored
  }
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = rest.find('.', start);
    const std::string_view part =
        rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == numbers.size()) {
      return std::nullopt;  // more than four parts
    }
    const auto number = parse_ipv4_number(part);
    if (!number) {
      return std::nullopt;
    }
    numbers[count++] = *number;
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) {
      return std::nullopt;
    }
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part fills all the bytes that the earlier parts leave, so its limit is 256^(5 -
  // count). "127.1" has two parts, a limit of 2^24 for the 1, and becomes 0x7F000001.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return std::nullopt;
  }
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

void append_ipv4(std::uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    append_decimal((address >> shift) & 0xFF, out);
    if (shift != 0) {
      out.push_back('.');
    }
  }
}

// Takes the text without its brackets. Pieces are stored from the left as they are read, compress
// holds the index just after "::", and the pieces from there on are moved to the right end once
// the input is used up.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Reading past the end gives '\0', which the input could also contain, so the tests below pair
  // this with at_end.
  auto at = [&input, n](std::size_t i) { return i < n ? input[i] : '\0'; };
  auto at_end = [n](std::size_t i) { return i >= n; };

  if (at(pointer) == ':' && !at_end(pointer)) {
    if (at(pointer + 1) != ':' || at_end(pointer + 1)) {
      return std::nullopt;
    }
    pointer += 2;
    // The "::" uses up one index though it writes no value, so at most seven written pieces can
    // stand beside it.
    ++piece_index;
    compress = piece_index;
  }
  while (!at_end(pointer)) {
    if (piece_index == 8) {
      return std::nullopt;
    }
    if (input[pointer] == ':') {
      if (compress) {
        return std::nullopt;
      }
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !at_end(pointer) && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + static_cast<unsigned>(digit_value(input[pointer], 16));
      ++pointer;
      ++length;
    }
    if (!at_end(pointer) && input[pointer] == '.') {
      if (length == 0) {
        return std::nullopt;
      }
      pointer -= length;
      if (piece_index > 6) {
        return std::nullopt;
      }
      int numbers_seen = 0;
      while (!at_end(pointer)) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[pointer] == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (at_end(pointer) || !is_ascii_digit(input[pointer])) {
          return std::nullopt;
        }
        while (!at_end(pointer) && is_ascii_digit(input[pointer])) {
          const auto number = static_cast<unsigned>(input[pointer] - '0');
          if (!ipv4_piece) {
            // A zero followed by another digit is refused, so "01" fails here, whereas parse_ipv4
            // would read it as octal.
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) {
            return std::nullopt;
          }
          ++pointer;
        }
        // Two numbers share a piece, the first moving up eight bits: 192 and 168 give 192 * 256 +
        // 168 = 0xC0A8.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece_index;
        }
      }
      if (numbers_seen != 4) {
        return std::nullopt;
      }
      break;
    }
    if (!at_end(pointer) && input[pointer] == ':') {
      // A single ':' must have something after it, so "1:" fails. In "1::" the second ':' is left
      // for the next turn, which records the compression.
      ++pointer;
      if (at_end(pointer)) {
        return std::nullopt;
      }
    } else if (!at_end(pointer)) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // For "1::2" the 2 was stored at index 2, compress is 2 and piece_index is 3, so one swap
    // moves it to index 7 and leaves zeros between.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void append_ipv6(const Ipv6Address& address, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 keeps a single zero piece from being compressed, and the strict comparison keeps
  // the first of two equal runs.
  std::size_t longest_size = 1;
  std::optional<std::size_t> found;
  std::size_t found_size = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        compress = found;
        longest_size = found_size;
      }
      found.reset();
      found_size = 0;
    } else {
      if (!found) {
        found = i;
      }
      ++found_size;
    }
  }
  // A run that reaches the last piece has no non-zero piece after it to close it in the loop.
  if (found_size > longest_size) {
    compress = found;
  }

  static constexpr char kLowerHex[] = "0123456789abcdef";
  bool ignore0 = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore0 && address[i] == 0) {
      continue;
    }
    ignore0 = false;
    if (compress == i) {
      // Past index 0 the previous piece has already written its own ':', so one more completes the
      // "::".
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (piece >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out.push_back(kLowerHex[nibble]);
        started = true;
      }
    }
    if (i != 7) {
      out.push_back(':');
    }
  }
}

}  // namespace shell::url_detail
