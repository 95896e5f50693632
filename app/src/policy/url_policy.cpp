#include "policy/url_policy.h"

#include <algorithm>
#include <string>

#include "policy/service_origin.h"
#include "shell/page_scheme.h"

namespace pellora {

namespace {

// A short initialiser list would leave empty entries at the end of the table.
static_assert(std::none_of(app_routes.begin(), app_routes.end(),
                           [](std::string_view route) { return route.empty(); }));

// The prefix tests that keep a handed-over path a plain absolute path on the service and away
// from the sign-in and sign-up pages. `rest` is everything after the origin: path, query and
// fragment.
bool is_acceptable_service_path(std::string_view rest) {
  if (rest.empty() || rest.front() != '/') {
    return false;
  }
  if (rest.size() > 1 && rest.starts_with("//")) {
    return false;
  }
  if (rest.find('\\') != std::string_view::npos) {
    return false;
  }
  if (rest.size() >= 6 && rest.starts_with("/login")) {
    return false;
  }
  if (rest.size() >= 7 && rest.starts_with("/signup")) {
    return false;
  }
  return true;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// "2025-promo": exactly ten bytes, four ASCII digits, then "-promo".
bool is_promotion_segment(std::string_view segment) {
  return segment.size() == 10 && segment.ends_with("-promo") &&
         std::all_of(segment.begin(), segment.begin() + 4, is_ascii_digit);
}

}  // namespace

std::string_view app_page_scheme() {
  return shell::kAppPageScheme;
}

std::optional<shell::Url> safe_service_url(std::string_view path) {
  if (!is_acceptable_service_path(path)) {
    return std::nullopt;
  }
  const std::string origin = service_origin();
  auto parsed = shell::Url::parse(origin + std::string(path));
  if (!parsed.ok()) {
    return std::nullopt;
  }
  if (parsed->origin() != origin) {
    return std::nullopt;
  }
  // The parser drops tabs and newlines and resolves dot segments, so "/\tlogin" or "/x/../login"
  // pass the tests above as text yet name the sign-in page once parsed: the parsed form must
  // pass them as well.
  const std::string normalized = parsed->pathname() + parsed->search() + parsed->hash();
  if (!is_acceptable_service_path(normalized)) {
    return std::nullopt;
  }
  return std::move(parsed).value();
}

bool is_app_url(const shell::Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme.empty()) {
    return false;
  }
  if (scheme == app_page_scheme()) {
    return true;
  }
  if (scheme == "http" || scheme == "https") {
    const auto& host = url.host_serialized();
    if (!host.has_value() || *host != service_host()) {
      return false;
    }
    // Plain http is never in-app, not even on the service host.
    return scheme == "https" && is_app_route(url.pathname());
  }
  return false;
}

bool is_app_route(std::string_view path) {
  const auto first = path.find_first_not_of('/');
  if (first == std::string_view::npos) {
    return true;
  }
  path.remove_prefix(first);
  const std::string_view segment = path.substr(0, path.find('/'));
  if (segment.empty()) {
    return true;
  }
  if (is_promotion_segment(segment)) {
    return true;
  }
  return std::find(app_routes.begin(), app_routes.end(), segment) != app_routes.end();
}

}  // namespace pellora
