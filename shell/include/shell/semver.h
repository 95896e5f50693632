#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

// A Semantic Versioning 2.0.0 version: strict parsing, formatting and precedence.
class Version {
 public:
  Version() = default;
  Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch)
      : major_(major), minor_(minor), patch_(patch) {}

  // Strict SemVer 2.0.0: no leading "v", no leading zeros in numeric parts, no empty identifiers.
  static Result<Version> parse(std::string_view text);

  [[nodiscard]] std::uint64_t major() const { return major_; }
  [[nodiscard]] std::uint64_t minor() const { return minor_; }
  [[nodiscard]] std::uint64_t patch() const { return patch_; }
  [[nodiscard]] const std::vector<std::string>& pre_release() const { return pre_release_; }
  [[nodiscard]] const std::vector<std::string>& build() const { return build_; }

  // "1.2.3-alpha.1+build.5"
  [[nodiscard]] std::string to_string() const;

  // Precedence: build metadata is ignored; so a == b may hold for different texts.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }

 private:
  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::vector<std::string> pre_release_;
  std::vector<std::string> build_;
};

}  // namespace shell
