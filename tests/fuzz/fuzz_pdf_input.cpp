// Fuzzes the PDF argument of the print command: the data-URL prefix, the base64 reader, the
// size limits and the "%PDF-" check, and the job-name clean-up. The base64 reader is compared
// with a plain one written from its documented rules.
//
// Input: one mode byte. Mode 0xFF followed by 0x5A makes a text near the size limits (one byte
// picks the limit, two the offset from it; such texts are slow, so they take two bytes to
// choose); every other input is the argument and the job name, split at a NUL byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "print/pdf_input.h"
#include "shell/utf8.h"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 by the rules of decode_base64, one character at a time.
std::optional<std::vector<std::uint8_t>> plain_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int pending = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      continue;
    }
    if (c == '=') {
      ++padding;
      continue;
    }
    const auto value = kAlphabet.find(c);
    if (value == std::string_view::npos || padding != 0) {
      return std::nullopt;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
      bits &= (1u << pending) - 1;
    }
  }
  if (padding > 2 || pending == 6 || bits != 0) {
    return std::nullopt;
  }
  return out;
}

void check_decoder(std::string_view text) {
  const auto fast = pellora::decode_base64(text);
  const auto plain = plain_decode(text);
  fuzz::check(fast.has_value() == plain.has_value(), "the base64 reader accepts differently");
  if (fast) {
    fuzz::check(
        fast->size == plain->size() &&
            (plain->empty() || std::memcmp(fast->data.get(), plain->data(), fast->size) == 0),
        "the base64 reader decodes differently");
  }
}

void check_pdf_argument(std::string_view text) {
  const std::string_view body = pellora::strip_pdf_data_url_prefix(text);
  fuzz::check(
      body.size() == text.size() || body.size() + pellora::kPdfDataUrlPrefix.size() == text.size(),
      "the prefix strip took something other than the prefix");
  const auto result = pellora::decode_pdf_argument(text);
  if (body.size() > pellora::kPdfTextLimit) {
    fuzz::check(!result && result.error().text == pellora::kPdfTooLarge,
                "an over-long text was not refused as too large");
    return;
  }
  if (!result) {
    const std::string& why = result.error().text;
    fuzz::check(why == pellora::kPdfTooLarge || why == pellora::kPdfNotBase64 ||
                    why == pellora::kDataNotPdf,
                "an unknown refusal: " + why);
    return;
  }
  fuzz::check(result->size >= 5 && std::memcmp(result->data.get(), "%PDF-", 5) == 0,
              "a document without the PDF signature was accepted");
  fuzz::check(result->size <= pellora::kPdfDocumentLimit, "an over-large document was accepted");
}

void check_job_name(std::string_view name) {
  const std::string title = pellora::normalize_job_name(name);
  fuzz::check(shell::is_valid_utf8(title), "the job title is not UTF-8");
  const auto values = shell::decode_utf8(title);
  fuzz::check(!values.empty() && values.size() <= pellora::kJobTitleLimit,
              "the job title is empty or too long");
  // The cut at the length limit is not trimmed again: a full-length title may end in a space.
  const bool full = values.size() == pellora::kJobTitleLimit;
  fuzz::check(!shell::is_unicode_white_space(values.front()) &&
                  (full || !shell::is_unicode_white_space(values.back())),
              "the job title starts or ends with white space: " + title);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const char32_t c = values[i];
    fuzz::check(!(c <= 0x1F || (c >= 0x7F && c <= 0x9F)), "a control character in the job title");
    if (shell::is_unicode_white_space(c)) {
      fuzz::check(
          c == U' ' && (i + 1 == values.size() || !shell::is_unicode_white_space(values[i + 1])),
          "white space in the job title is not one space");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  if (mode == 0xFF && size > 1 && data[1] == 0x5A) {
    (void)input.byte();
    // A valid document of about the limit's size: the text limit, or the document limit, with
    // the offset from it chosen by the input (in groups of four characters, either side).
    const bool near_text_limit = (input.byte() & 1) != 0;
    const auto offset = static_cast<std::ptrdiff_t>(input.u16() % 64) - 32;
    const std::size_t limit =
        near_text_limit ? pellora::kPdfTextLimit : pellora::kPdfDocumentLimit / 3 * 4;
    const std::size_t length =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(limit / 4 * 4) + offset * 4);
    std::string text(pellora::kPdfDataUrlPrefix);
    text += "JVBERi0x";  // "%PDF-1"
    text.resize(text.size() + length - 8, 'A');
    check_pdf_argument(text);
    return 0;
  }
  const std::string_view text = input.text();
  const std::string_view name = input.rest();
  check_decoder(text);
  check_decoder(pellora::strip_pdf_data_url_prefix(text));
  check_pdf_argument(text);
  check_job_name(name);
  if ((mode & 1) != 0) {
    check_job_name(text);
  }
  return 0;
}
