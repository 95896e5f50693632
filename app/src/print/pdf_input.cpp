#include "print/pdf_input.h"

#include <array>
#include <cstring>
#include <vector>

#include "shell/utf8.h"

namespace pellora {
namespace {

// The byte classes of the base64 reader: alphabet values are 0 to 63.
constexpr std::uint8_t kInvalid = 0x80;
constexpr std::uint8_t kSkipped = 0x81;
constexpr std::uint8_t kPadding = 0x82;

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> classes{};
  for (auto& c : classes) {
    c = kInvalid;
  }
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    classes[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  classes['\t'] = kSkipped;
  classes['\n'] = kSkipped;
  classes['\r'] = kSkipped;
  classes[' '] = kSkipped;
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

inline std::uint32_t group_of_four(const unsigned char* in) {
  return kShift18[in[0]] | kShift12[in[1]] | kShift6[in[2]] | kShift0[in[3]];
}

inline void put_group(std::uint8_t* out, std::uint32_t group) {
  out[0] = static_cast<std::uint8_t>(group >> 16);
  out[1] = static_cast<std::uint8_t>(group >> 8);
  out[2] = static_cast<std::uint8_t>(group);
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string_view strip_pdf_data_url_prefix(std::string_view text) {
  if (text.size() < kPdfDataUrlPrefix.size()) {
    return text;
  }
  for (std::size_t i = 0; i < kPdfDataUrlPrefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(kPdfDataUrlPrefix[i])) {
      return text;
    }
  }
  return text.substr(kPdfDataUrlPrefix.size());
}

std::optional<ByteBlock> decode_base64(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Three bytes for every whole group of four, and room for the bytes of a last group
  // written without padding.
  const std::size_t capacity = n / 4 * 3 + 3;
  ByteBlock block{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), 0};
  std::uint8_t* out = block.data.get();
  std::size_t o = 0;
  std::size_t i = 0;
  std::uint32_t bits = 0;  // pending bits, low `pending` bits of it
  int pending = 0;
  int padding = 0;
  while (i < n) {
    if (pending == 0 && padding == 0) {
      // Whole groups of eight characters at a time, until a byte that is not in the alphabet.
      while (i + 8 <= n) {
        const std::uint32_t first = group_of_four(in + i);
        const std::uint32_t second = group_of_four(in + i + 4);
        if (((first | second) & kNotAlphabet) != 0) {
          break;
        }
        put_group(out + o, first);
        put_group(out + o + 3, second);
        o += 6;
        i += 8;
      }
      if (i + 4 <= n) {
        const std::uint32_t group = group_of_four(in + i);
        if ((group & kNotAlphabet) == 0) {
          put_group(out + o, group);
          o += 3;
          i += 4;
          continue;
        }
      }
      if (i >= n) {
        break;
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
        out[o++] = static_cast<std::uint8_t>(bits >> pending);
        bits &= (1u << pending) - 1;
      }
    } else if (c == kSkipped) {
      continue;
    } else if (c == kPadding) {
      ++padding;
    } else {
      return std::nullopt;
    }
  }
  if (padding >= 3 || pending == 6 || bits != 0) {
    return std::nullopt;
  }
  block.size = o;
  return block;
}

shell::Result<ByteBlock> decode_pdf_argument(std::string_view text) {
  const std::string_view body = strip_pdf_data_url_prefix(text);
  if (body.size() > kPdfTextLimit) {
    return shell::Error{kPdfTooLarge};
  }
  auto decoded = decode_base64(body);
  if (!decoded) {
    return shell::Error{kPdfNotBase64};
  }
  if (decoded->size > kPdfDocumentLimit) {
    return shell::Error{kPdfTooLarge};
  }
  if (decoded->size < 5 || std::memcmp(decoded->data.get(), "%PDF-", 5) != 0) {
    return shell::Error{kDataNotPdf};
  }
  return std::move(*decoded);
}

std::string normalize_job_name(std::optional<std::string_view> name) {
  std::vector<char32_t> values =
      shell::decode_utf8(name.value_or(std::string_view{}), shell::Utf8Replacement::each_byte);
  for (auto& c : values) {
    if (is_control(c)) {
      c = U' ';
    }
  }
  std::string out;
  std::size_t kept = 0;
  bool in_piece = false;
  bool after_piece = false;  // a piece was written: the next one is joined with a space
  for (const char32_t c : values) {
    if (kept >= kJobTitleLimit) {
      break;
    }
    if (shell::is_unicode_white_space(c)) {
      in_piece = false;
      continue;
    }
    if (!in_piece && after_piece) {
      out.push_back(' ');
      if (++kept >= kJobTitleLimit) {
        break;
      }
    }
    in_piece = true;
    after_piece = true;
    shell::append_utf8(out, c);
    ++kept;
  }
  if (out.empty()) {
    return std::string(kDefaultPrintJobName);
  }
  return out;
}

}  // namespace pellora
