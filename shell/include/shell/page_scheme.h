#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_table.h"

namespace shell {

// The scheme and host under which the built-in pages are served:
// "<scheme>://<host><absolute path>".
inline constexpr std::string_view kAppPageScheme = "app";
inline constexpr std::string_view kAppPageHost = "localhost";

// The address of a built-in page: "index.html" and "/index.html" both give
// "app://localhost/index.html".
std::string app_page_url(std::string_view path);

// Whether an address (its text) belongs to the app page scheme.
bool is_app_page_address(std::string_view url);

// The answer to one request of the app page scheme.
struct PageResponse {
  int status = 200;
  std::string media_type;
  std::vector<std::uint8_t> body;
};

// Serves `path` (absolute, e.g. "/index.html") from the page table, decompressed afresh; a path
// the table lacks gets 404 with a short plain text.
PageResponse serve_app_page(const PageTable& pages, std::string_view path);

// The media type served for a page path, by its extension.
std::string page_media_type(std::string_view path);

}  // namespace shell
