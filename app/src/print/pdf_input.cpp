/*
 * Turns base64 text into checked PDF bytes, and a raw name into a print job title.
 * decode_pdf_argument drives the first path through the two helpers above it and stops at the
 * first check that fails. normalize_job_name stands apart: it reports no error and falls back to a
 * default title. Nothing is kept between calls.
 */
#include "print/pdf_input.h"

#include <cstring>
#include <vector>

#include "shell/base64.h"
#include "shell/utf8.h"

namespace pellora {
namespace {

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
  // The buffer has room for the largest possible result; size stays 0 until the decoder reports
  // how much it wrote.
  ByteBlock block{
      std::make_unique_for_overwrite<std::uint8_t[]>(shell::base64_decoded_capacity(text.size())),
      0};
  const auto written =
      shell::decode_base64_into(text, block.data.get(), shell::Base64Rules::Lenient);
  if (!written) {
    return std::nullopt;
  }
  block.size = *written;
  return block;
}

shell::Result<ByteBlock> decode_pdf_argument(std::string_view text) {
  const std::string_view body = strip_pdf_data_url_prefix(text);
  // Checked before decoding, so oversized text never costs a buffer. Skipped white space counts
  // here too. Text at this limit can still decode to about 23.6 million bytes, hence the second
  // check below.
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
  // The size test comes first so that memcmp never reads past a short block.
  if (decoded->size < 5 || std::memcmp(decoded->data.get(), "%PDF-", 5) != 0) {
    return shell::Error{kDataNotPdf};
  }
  return std::move(*decoded);
}

std::string normalize_job_name(std::optional<std::string_view> name) {
  std::vector<char32_t> values =
      shell::decode_utf8(name.value_or(std::string_view{}), shell::Utf8Replacement::each_byte);
  // Done before splitting, so a control character separates words: "A", 0x01, "B" gives "A B", not
  // "AB".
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
    // The joining space waits until the next piece starts and counts towards the limit: "A", two
    // tabs, "B" gives "A B" with kept at 3.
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
