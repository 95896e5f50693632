#pragma once

#include <cstdint>
#include <span>

namespace pellora::context {

inline constexpr std::uint32_t kDefaultWindowIconSize = 32;

// The default window icon: 32 x 32 pixels, 8-bit RGBA, rows from the top; static data.
std::span<const std::uint8_t, 4096> default_window_icon_rgba();

}  // namespace pellora::context
