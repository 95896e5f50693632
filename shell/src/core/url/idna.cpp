// Domain to ASCII: UTS #46 processing of hosts of special URLs, through ICU.

#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "url_internal.h"

namespace shell::url_detail {
namespace {

// Nontransitional processing with the Bidi and ContextJ rules; no STD3 rules, no hyphen or DNS
// length checks (those errors are ignored below).
constexpr std::uint32_t kIdnaOptions = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                       UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE;

constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// One processor for the whole process; ICU's UTS #46 objects are immutable once opened and
// safe to share between threads.
const UIDNA* uts46() {
  static const UIDNA* const processor = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* opened = uidna_openUTS46(kIdnaOptions, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return processor;
}

Result<std::string> icu_to_ascii(std::string_view domain) {
  const UIDNA* processor = uts46();
  if (processor == nullptr) {
    return Error{"IDNA processing is not available"};
  }
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    return Error{"the host is too long"};
  }
  const auto length = static_cast<std::int32_t>(domain.size());
  std::string result(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info{};
    info.size = static_cast<std::int16_t>(sizeof(UIDNAInfo));
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written =
        uidna_nameToASCII_UTF8(processor, domain.data(), length, result.data(),
                               static_cast<std::int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && written > 0) {
      result.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status) || written < 0) {
      return Error{"IDNA processing failed"};
    }
    result.resize(static_cast<std::size_t>(written));
    if ((info.errors & ~kIgnoredErrors) != 0) {
      return Error{"the host is not a valid internationalised domain name"};
    }
    return result;
  }
  return Error{"IDNA processing failed"};
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  // An ASCII domain is only lower-cased, whatever ToASCII would say of it: for compatibility
  // with existing addresses, even labels starting with "xn--" that do not decode to a valid
  // label are kept. Every other domain goes through ICU.
  std::string result(domain.size(), '\0');
  unsigned high_bits = 0;
  bool forbidden = false;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto byte = static_cast<unsigned char>(domain[i]);
    high_bits |= byte;
    forbidden = forbidden || is_forbidden_domain_code_point(byte);
    result[i] = ascii_lower(domain[i]);
  }
  const bool ascii = (high_bits & 0x80) == 0;
  if (!ascii) {
    forbidden = false;
    auto converted = icu_to_ascii(domain);
    if (!converted) {
      return converted;
    }
    result = std::move(*converted);
    for (const char c : result) {
      const auto byte = static_cast<unsigned char>(c);
      forbidden = forbidden || byte >= 0x80 || is_forbidden_domain_code_point(byte);
    }
  }
  if (result.empty()) {
    return Error{"the host is empty"};
  }
  if (forbidden) {
    return Error{"the host contains a forbidden code point"};
  }
  return result;
}

}  // namespace shell::url_detail
