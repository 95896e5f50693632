#pragma once

#include <cstdint>
#include <span>

namespace pellora::context {

// The permission tables resolved from capabilities/ when the program was built, in the JSON
// form of shell/acl.h.
std::span<const std::uint8_t> resolved_acl_json();

}  // namespace pellora::context
