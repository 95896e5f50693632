/*
 * Turns version text into a Version, writes it back, and ranks two versions by semantic versioning
 * precedence. Version::parse cuts the text apart first and only then hands the pieces to
 * parse_number and parse_identifiers, whose errors it wraps with the full text. The comparison
 * relies on what parsing has ensured: pre-release identifiers are never empty, and numeric ones
 * carry no leading zero. Build metadata is kept for to_string but takes no part in the ordering.
 */
#include "shell/semver.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace shell {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Returns true for empty text as well, so the parsers rule out an empty piece before they ask.
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) {
      return false;
    }
  }
  return true;
}

// A numeric field: digits only, no leading zero (except "0" itself), within 64 bits.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (text.empty()) {
    return Error{std::string(what) + " version is empty"};
  }
  if (!all_digits(text)) {
    return Error{std::string(what) + " version \"" + std::string(text) + "\" is not a number"};
  }
  if (text.size() > 1 && text.front() == '0') {
    return Error{std::string(what) + " version \"" + std::string(text) + "\" has a leading zero"};
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, because unsigned arithmetic would wrap silently. With
    // value 1844674407370955161, a next digit 5 gives exactly the 64-bit maximum and passes; for a
    // digit 6 the bound drops to 1844674407370955160 and the number is refused.
    if (value > (kMax - digit) / 10) {
      return Error{std::string(what) + " version \"" + std::string(text) + "\" is too large"};
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers of a pre-release or build part.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  const std::string what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view identifier =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches a leading, trailing or doubled dot as well as wholly empty text: "a..b" fails on its
    // second round, and "a." on the empty rest after its dot.
    if (identifier.empty()) {
      return Error{what + " has an empty identifier"};
    }
    for (const char c : identifier) {
      if (!is_identifier_char(c)) {
        return Error{what + " identifier \"" + std::string(identifier) +
                     "\" has a character other than [0-9A-Za-z-]"};
      }
    }
    // Only purely numeric pre-release identifiers are held to this: "01" is refused, while "0",
    // "01a" and a build identifier "01" pass.
    if (pre_release && identifier.size() > 1 && identifier.front() == '0' &&
        all_digits(identifier)) {
      return Error{what + " identifier \"" + std::string(identifier) + "\" has a leading zero"};
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) {
      return identifiers;
    }
    start = dot + 1;
  }
}

// Numeric identifiers compare by value and sort below alphanumeric ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // No leading zeros: the longer number is the larger one, and equal lengths compare as text.
    if (a.size() != b.size()) {
      // Comparing sizes avoids converting to an integer, so identifiers of any length work: "10"
      // ranks above "9" by size, where plain text order would put it below.
      return a.size() <=> b.size();
    }
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.compare(b) <=> 0;
}

void append_joined(std::string& out, const std::vector<std::string>& identifiers) {
  for (std::size_t i = 0; i < identifiers.size(); ++i) {
    if (i > 0) {
      out += '.';
    }
    out += identifiers[i];
  }
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  if (text.empty()) {
    return Error{"version text is empty"};
  }
  std::string_view rest = text;
  std::optional<std::string_view> build_text;
  // The plus sign is cut off before the dash is searched, since build metadata may itself contain
  // dashes: "1.0.0+a-b" has no pre-release part.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  std::optional<std::string_view> pre_text;
  // The first dash ends the numeric fields and later ones belong to the identifiers, so
  // "1.0.0-rc-1" yields "rc-1". A bare trailing dash leaves an engaged but empty optional, which
  // parse_identifiers then refuses.
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
  }

  std::string_view fields[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = rest.find('.', start);
    if (count == 3) {
      return Error{"version \"" + std::string(text) + "\" has more than three numeric fields"};
    }
    fields[count++] =
        rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  if (count != 3) {
    return Error{"version \"" + std::string(text) +
                 "\" needs three numeric fields (major.minor.patch)"};
  }

  Version version;
  const char* const names[3] = {"major", "minor", "patch"};
  // Same order as names and fields, so one index ties each field to its label and its member.
  std::uint64_t* const targets[3] = {&version.major_, &version.minor_, &version.patch_};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = parse_number(fields[i], names[i]);
    if (!number) {
      return Error{"version \"" + std::string(text) + "\": " + number.error().text};
    }
    *targets[i] = *number;
  }
  if (pre_text) {
    auto identifiers = parse_identifiers(*pre_text, true);
    if (!identifiers) {
      return Error{"version \"" + std::string(text) + "\": " + identifiers.error().text};
    }
    version.pre_release_ = std::move(*identifiers);
  }
  if (build_text) {
    auto identifiers = parse_identifiers(*build_text, false);
    if (!identifiers) {
      return Error{"version \"" + std::string(text) + "\": " + identifiers.error().text};
    }
    version.build_ = std::move(*identifiers);
  }
  return version;
}

std::string Version::to_string() const {
  std::string out =
      std::to_string(major_) + '.' + std::to_string(minor_) + '.' + std::to_string(patch_);
  if (!pre_release_.empty()) {
    out += '-';
    append_joined(out, pre_release_);
  }
  if (!build_.empty()) {
    out += '+';
    append_joined(out, build_);
  }
  return out;
}

// Example: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0. Versions that differ only in build
// metadata come out equal here.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto order = a.major_ <=> b.major_; order != 0) {
    return order;
  }
  if (const auto order = a.minor_ <=> b.minor_; order != 0) {
    return order;
  }
  if (const auto order = a.patch_ <=> b.patch_; order != 0) {
    return order;
  }
  // A version without pre-release identifiers ranks above every pre-release of it.
  if (a.pre_release_.empty() || b.pre_release_.empty()) {
    // false orders before true, so the side whose list is empty, the release, is the greater one;
    // two releases are equal.
    return a.pre_release_.empty() <=> b.pre_release_.empty();
  }
  const std::size_t shared = std::min(a.pre_release_.size(), b.pre_release_.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const auto order = compare_identifier(a.pre_release_[i], b.pre_release_[i]); order != 0) {
      return order;
    }
  }
  // With all shared identifiers equal, the longer list ranks higher.
  return a.pre_release_.size() <=> b.pre_release_.size();
}

}  // namespace shell
