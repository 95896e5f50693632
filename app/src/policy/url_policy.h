#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "shell/url.h"

namespace pellora {

// The first path segments of the service that are pages of the application, compared exactly
// (case-sensitive, whole segment).
inline constexpr std::array<std::string_view, 45> app_routes = {
    "about",
    "analytics",
    "apps",
    "changelog",
    "click-stream",
    "compare",
    "confirm-email-change",
    "create",
    "dashboard",
    "developers",
    "domains",
    "download",
    "faq",
    "features",
    "feedback",
    "help",
    "intro",
    "link-in-bio",
    "links",
    "login",
    "members",
    "mission",
    "plans",
    "pricing",
    "privacy",
    "qr",
    "qr-code-generator",
    "report",
    "reset-password",
    "settings",
    "signup",
    "sitelink",
    "sitelink-editor",
    "sitelinks",
    "start",
    "subscribe",
    "subscriptions",
    "support",
    "team",
    "terms",
    "url-shortener",
    "use-cases",
    "verify",
    "verify-email",
    "hey",
};

// The scheme under which the window shell serves the built-in pages; its addresses are always
// in-app.
std::string_view app_page_scheme();

// The absolute URL under the service origin for a path handed over by a page ("/links?tab=qr"),
// or nothing when the path is not a plain absolute path on the service, or leads to the
// sign-in or sign-up pages. Pure; any thread.
std::optional<shell::Url> safe_service_url(std::string_view path);

// Whether the address belongs inside the application: a built-in page, or an https page on the
// service host whose first path segment is an in-app route. Plain http never is. Pure.
bool is_app_url(const shell::Url& url);

// Whether the first segment of `path` (a URL's path, without query or fragment; leading
// slashes are skipped) is an in-app route: empty, a promotion segment such as "2025-promo", or
// one of `app_routes`. Pure.
bool is_app_route(std::string_view path);

}  // namespace pellora
