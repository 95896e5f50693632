#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace pellora {

// The menu ids the program handles itself; every other id is a page command.
inline constexpr std::array<std::string_view, 13> kNativeMenuIds = {
    "about",      "check-updates", "settings", "show-main", "theme-light",
    "theme-dark", "theme-toggle",  "reload",   "back",      "forward",
    "zoom_reset", "zoom_in",       "zoom_out",
};

// Exact comparison: same length, same bytes.
inline bool is_native_menu_id(std::string_view id) {
  return std::find(kNativeMenuIds.begin(), kNativeMenuIds.end(), id) != kNativeMenuIds.end();
}

}  // namespace pellora
