#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace pellora {

// Limits on a PDF handed over as base64 text.
inline constexpr std::size_t kPdfTextLimit = 31'457'283;      // bytes of text after the prefix
inline constexpr std::size_t kPdfDocumentLimit = 20'971'520;  // decoded bytes, inclusive
inline constexpr std::size_t kJobTitleLimit = 100;            // Unicode scalar values

inline constexpr std::string_view kPdfDataUrlPrefix = "data:application/pdf;base64,";
inline constexpr std::string_view kDefaultPrintJobName = "QR code";

inline constexpr const char* kPdfTooLarge = "the PDF is larger than 20 MB";
inline constexpr const char* kPdfNotBase64 = "the PDF data is not valid base64";
inline constexpr const char* kDataNotPdf = "the data is not a PDF";

// Decoded bytes in one uninitialised-at-birth block (a 20 MiB document is not zero-filled
// before it is written).
struct ByteBlock {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// `text` without a leading "data:application/pdf;base64," (ASCII letters of both compared
// without case); nothing else is trimmed.
std::string_view strip_pdf_data_url_prefix(std::string_view text);

// Decodes base64 by the lenient rules (shell::Base64Rules::Lenient: TAB, LF, CR and space are
// skipped anywhere; padding is optional, at most two '=' are allowed and nothing but padding
// and skipped white space may follow one; a lone character after the last whole group, or
// leftover bits that are not zero, make the text invalid). Nothing on invalid text.
std::optional<ByteBlock> decode_base64(std::string_view text);

// The whole check of a `pdf` argument: prefix, text length, base64, document size, "%PDF-".
shell::Result<ByteBlock> decode_pdf_argument(std::string_view text);

// The print job title for `name` (absent counts as empty): control characters become spaces,
// runs of Unicode white space become one space with none at either end, the first 100 scalar
// values are kept, and an empty result becomes "QR code".
std::string normalize_job_name(std::optional<std::string_view> name);

}  // namespace pellora
