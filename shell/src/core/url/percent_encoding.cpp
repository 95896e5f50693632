// The percent-encode sets and percent-encoding / decoding of URL components.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/hex_digit.h"
#include "shell/url_parser.h"
#include "url_internal.h"

namespace shell {
namespace url_detail {
namespace {

// One bit per set; the sets nest, each larger one adding a few characters.
constexpr std::uint8_t bit(PercentEncodeSet set) {
  return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set));
}

// Builds the ASCII half of the table. A character's byte holds one bit for each set that encodes
// it, so a lookup needs a single AND. '#', for example, gets the bits from Query up but not
// Fragment, so it is encoded in a query and left alone in a fragment.
constexpr std::array<std::uint8_t, 128> make_ascii_table() {
  std::array<std::uint8_t, 128> table{};
  auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (const char c : chars) {
      table[static_cast<unsigned char>(c)] |= bits;
    }
  };
  const std::uint8_t from_c0 = 0xFF;
  const auto from_fragment = static_cast<std::uint8_t>(from_c0 & ~bit(PercentEncodeSet::C0Control));
  // Fragment and Query do not nest: only Fragment holds the backquote and only Query holds '#'. So
  // the Fragment bit has to be dropped here too, and the later masks inherit that by each clearing
  // one more bit.
  const auto from_query = static_cast<std::uint8_t>(from_c0 & ~bit(PercentEncodeSet::C0Control) &
                                                    ~bit(PercentEncodeSet::Fragment));
  const auto from_special_query =
      static_cast<std::uint8_t>(from_query & ~bit(PercentEncodeSet::Query));
  const auto from_path =
      static_cast<std::uint8_t>(from_special_query & ~bit(PercentEncodeSet::SpecialQuery));
  const auto from_userinfo = static_cast<std::uint8_t>(from_path & ~bit(PercentEncodeSet::Path));
  const auto from_component =
      static_cast<std::uint8_t>(from_userinfo & ~bit(PercentEncodeSet::Userinfo));
  const auto from_form = bit(PercentEncodeSet::FormUrlencoded);

  for (unsigned c = 0; c < 0x20; ++c) {
    table[c] |= from_c0;
  }
  table[0x7F] |= from_c0;
  // The fragment set is C0 and space " < > `; the query set is C0 and space " # < >. Both
  // include everything from the path set up, which contains both.
  add(" \"<>", from_fragment);
  // Query and SpecialQuery are skipped here, so the mask is put together from two parts instead of
  // one from_ value.
  add("`", static_cast<std::uint8_t>(bit(PercentEncodeSet::Fragment) | from_path));
  add("#", from_query);
  // The apostrophe breaks the nesting: Path, Userinfo and Component leave it as it is, although
  // SpecialQuery encodes it.
  add("'", static_cast<std::uint8_t>(bit(PercentEncodeSet::SpecialQuery) | from_form));
  add("?^{}", from_path);
  add("/:;=@[\\]|", from_userinfo);
  // '%' starts at Component, so the smaller sets leave an existing "%41" unchanged instead of
  // turning it into "%2541".
  add("$%&+,", from_component);
  add("!()~", from_form);
  return table;
}

// Every set encodes every byte of a non-ASCII character.
constexpr std::array<std::uint8_t, 256> make_byte_table() {
  const std::array<std::uint8_t, 128> ascii = make_ascii_table();
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = i < 128 ? ascii[i] : 0xFF;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kByteSets = make_byte_table();

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

void append_percent_encoded_byte(unsigned char byte, std::string& out) {
  const char encoded[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 0x0F]};
  out.append(encoded, 3);
}

// Copies unencoded stretches in one go and breaks them only at a byte to encode. With Query, "a b"
// appends "a", then "%20", then the rest "b". `bytes` must not view `out`, whose storage may move
// as it grows.
void append_encoded(std::string_view bytes, PercentEncodeSet set, std::string& out) {
  const std::uint8_t mask = bit(set);
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((kByteSets[byte] & mask) == 0) {
      continue;
    }
    out.append(bytes.data() + run_start, i - run_start);
    append_percent_encoded_byte(byte, out);
    run_start = i + 1;
  }
  out.append(bytes.data() + run_start, bytes.size() - run_start);
}

// Makes one pass and does not look at its own output again, so "%2541" gives "%41". The result may
// be invalid UTF-8, as "%FF" gives the lone byte 0xFF.
std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    // Both digits must lie inside the input: "%41" has size 3 and passes at i = 0, while a
    // trailing "%4" is copied literally.
    if (c == '%' && i + 2 < input.size()) {
      const int high = hex_digit_value(input[i + 1]);
      const int low = hex_digit_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        output.push_back(static_cast<char>((high << 4) | low));
        i += 2;
        continue;
      }
    }
    output.push_back(c);
  }
  return output;
}

}  // namespace url_detail

// Valid input is encoded straight from the view; only invalid input pays for a repaired copy. A
// stray 0xFF byte becomes U+FFFD and so comes out as "%EF%BF%BD".
void percent_encode_append(std::string_view utf8, PercentEncodeSet set, std::string& out) {
  if (url_detail::is_valid_utf8(utf8)) {
    url_detail::append_encoded(utf8, set, out);
    return;
  }
  std::string repaired;
  url_detail::append_utf8_with_replacement(utf8, repaired);
  url_detail::append_encoded(repaired, set, out);
}

}  // namespace shell
