/*
 * Forms and recognises addresses of the application's own pages and answers requests for them from
 * a page table. app_page_url and is_app_page_address share the same scheme constant, so addresses
 * built by the first are accepted by the second. serve_app_page looks up the content and takes its
 * media type from the path's extension.
 */
#include "shell/page_scheme.h"

#include <array>

namespace shell {

// Adds the leading slash when it is missing, so "index.html" and "/index.html" give the same
// address and an empty path gives the root. The path is not escaped.
std::string app_page_url(std::string_view path) {
  std::string url;
  url.reserve(kAppPageScheme.size() + 3 + kAppPageHost.size() + path.size() + 1);
  url.append(kAppPageScheme).append("://").append(kAppPageHost);
  if (path.empty() || path.front() != '/') {
    url.push_back('/');
  }
  url.append(path);
  return url;
}

// Compares the scheme alone, not the host or path. Only the input is lowered, so kAppPageScheme
// must itself be in lower case.
bool is_app_page_address(std::string_view url) {
  // Requiring the colon right after the scheme rejects longer schemes that merely begin the same
  // way, and the size test keeps the index in range.
  if (url.size() <= kAppPageScheme.size() || url[kAppPageScheme.size()] != ':') {
    return false;
  }
  for (std::size_t i = 0; i < kAppPageScheme.size(); ++i) {
    const char c = url[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kAppPageScheme[i]) {
      return false;
    }
  }
  return true;
}

// Matches the end of the path and is case-sensitive, so "logo.png" is image/png but "logo.PNG"
// gets the generic binary type. Because extensions include the dot, "a.mjs" does not match ".js"
// and the table order does not matter.
std::string page_media_type(std::string_view path) {
  struct Entry {
    std::string_view extension;
    const char* type;
  };
  static constexpr std::array<Entry, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".webp", "image/webp"},
  }};
  for (const auto& entry : kTypes) {
    if (path.size() >= entry.extension.size() &&
        path.substr(path.size() - entry.extension.size()) == entry.extension) {
      return entry.type;
    }
  }
  return "application/octet-stream";
}

// A path missing from the table gives a 404 with a plain text body, so the page's loader still
// receives a complete response.
PageResponse serve_app_page(const PageTable& pages, std::string_view path) {
  auto page = pages.read(path);
  if (!page) {
    const std::string text = "Not found: " + std::string(path);
    return PageResponse{404, "text/plain; charset=utf-8",
                        std::vector<std::uint8_t>(text.begin(), text.end())};
  }
  return PageResponse{200, page_media_type(path), std::move(*page)};
}

}  // namespace shell
