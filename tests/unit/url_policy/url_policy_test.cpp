/*
 * Checks the rules that tell the service's own pages from everything else, at three levels: a path
 * handed over as text, the first segment of a path, and a whole parsed address. Each level is a
 * table of inputs and expected answers, and many inputs are spellings that look like the service
 * but parse to something else, or the reverse. Service addresses are derived from service_origin()
 * and service_host(), and the helpers respell that host, so the tables follow the host in use.
 */
#include "policy/url_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "policy/service_origin.h"
#include "unit/url_policy/host_forms.h"

namespace pellora {
namespace {

using test_support::full_width;
using test_support::host_with_cyrillic_look_alike;
using test_support::host_with_first_byte_percent_encoded;
using test_support::upper_case;

// ---- safe_service_url ----------------------------------------------------------------------

struct ServicePathCase {
  std::string path;
  std::optional<std::string> expected;  // the href after the service origin; none: refused
};

// An accepted path comes back joined to the origin in the parser's normal form: "/a/../links"
// yields the origin plus "/links". Login and signup are refused by prefix, so "/loginx" is refused
// while "/logi" passes. The path has to be judged again after parsing, because the parser drops
// tabs and newlines and resolves dot segments: "/\tlogin" becomes "/login".
TEST(SafeServiceUrl, AcceptsPlainServicePathsAndRefusesTheRest) {
  const std::vector<ServicePathCase> cases = {
      {"/dashboard", "/dashboard"},
      {"/", "/"},
      {"/links?tab=qr", "/links?tab=qr"},
      {"/links#qr", "/links#qr"},
      {"/Login", "/Login"},  // the sign-in test is case-sensitive
      {"/sign", "/sign"},
      {"/signu", "/signu"},
      {"/logi", "/logi"},
      {"/settings/billing", "/settings/billing"},
      {"/a b", "/a%20b"},                              // the parser's normal form
      {"/a/../links", "/links"},                       // dot segments resolved
      {"/%2e%2e/links", "/links"},                     // encoded dot segments too
      {"/@elsewhere.example", "/@elsewhere.example"},  // a path, not user info
      {"/:8080/x", "/:8080/x"},
      {"/%2F%2Felsewhere.example", "/%2F%2Felsewhere.example"},
      {"dashboard", std::nullopt},
      {"", std::nullopt},
      {" /dashboard", std::nullopt},
      {"//evil", std::nullopt},
      {"//evil.example/dashboard", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/\\evil.example", std::nullopt},
      {"\\\\evil.example", std::nullopt},
      {"/login", std::nullopt},
      {"/login/x", std::nullopt},
      {"/loginx", std::nullopt},
      {"/login?next=x", std::nullopt},
      {"/signup", std::nullopt},
      {"/signups", std::nullopt},
      {"/signup?x", std::nullopt},
      {"https://evil.example/", std::nullopt},
      {"?x", std::nullopt},
      {"#x", std::nullopt},
      // Forms that pass the tests as text but become a refused path once parsed.
      {"/\tlogin", std::nullopt},
      {"/lo\ngin", std::nullopt},
      {"/x/../login", std::nullopt},
      {"/./signup", std::nullopt},
      {"/\t/evil.example", std::nullopt},
      {"/\n/evil.example", std::nullopt},
      {"/..//evil.example", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path: " + c.path);
    const auto url = safe_service_url(c.path);
    if (c.expected) {
      // Stops the test here when the path was refused, since the next lines read the URL.
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->href(), service_origin() + *c.expected);
      EXPECT_EQ(url->origin(), service_origin());
    } else {
      // The message is built only when the check fails, which is when url holds a value to read.
      EXPECT_FALSE(url.has_value()) << "accepted as " << url->href();
    }
  }
}

TEST(SafeServiceUrl, NoPathLeavesTheServiceOrigin) {
  // Whatever a page hands over, an accepted result is on the service origin itself.
  const std::vector<std::string> hostile = {
      "/@evil.example",
      "/.evil.example",
      "/:@evil.example",
      "/%40evil.example",
      "/\x01//evil.example",
      "/ //evil.example",
      "/#//evil.example",
      "/?//evil.example",
      "/\r\n/evil.example",
      "/%5Cevil.example",
      "/..",
      "/../../..",
  };
  for (const auto& path : hostile) {
    SCOPED_TRACE("path: " + path);
    const auto url = safe_service_url(path);
    // Refusing a path passes as well; the test fixes where an accepted path leads, not which paths
    // are accepted.
    if (url) {
      EXPECT_EQ(url->origin(), service_origin());
      EXPECT_EQ(url->hostname(), service_host());
      // An origin leaves out user name and password, so the origin check above would not notice
      // them.
      EXPECT_TRUE(url->username().empty() && url->password().empty());
    }
  }
}

// ---- is_app_route --------------------------------------------------------------------------

TEST(IsAppRoute, EveryListedRouteIsInApp) {
  // Spelled out here rather than read from the program's table, so a changed or mistyped
  // entry there shows up.
  const std::vector<std::string> routes = {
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
  // Guards the list above: an entry lost from it would otherwise just go untested. A new route
  // needs both an entry and a new count.
  ASSERT_EQ(routes.size(), 45u);
  for (const auto& route : routes) {
    SCOPED_TRACE(route);
    EXPECT_TRUE(is_app_route("/" + route));
    // Only the first segment decides, so deeper paths belong to the route too.
    EXPECT_TRUE(is_app_route("/" + route + "/deeper/path"));
    // The leading slash is optional.
    EXPECT_TRUE(is_app_route(route));
    // The whole segment has to match, which rules out prefix and suffix matching. A new route that
    // equals another one with an x added at either end would make these checks fail.
    EXPECT_FALSE(is_app_route("/" + route + "x"));
    EXPECT_FALSE(is_app_route("/x" + route));
    // Holds for every entry because each contains a letter, so the upper-case form differs from
    // the route.
    EXPECT_FALSE(is_app_route("/" + upper_case(route)));
  }
}

// The segment is what lies between the leading slashes and the next slash, and an empty one counts
// as the home page. Besides the listed routes, exactly four ASCII digits followed by "-promo"
// match: "/2025-promo/x" gives "2025-promo" and passes, while "/12345-promo" has five digits and
// fails. Nothing is decoded, so "/dashboard%2Fx" is a single segment that is no route.
TEST(IsAppRoute, FirstSegmentRules) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/", true},
      {"", true},
      {"///", true},
      {"//dashboard/x", true},  // every leading slash goes
      {"/dashboard/", true},
      {"/2025-promo", true},
      {"/2025-promo/x", true},
      {"/0000-promo", true},
      {"/202a-promo", false},
      {"/12345-promo", false},
      {"/2025-promos", false},
      {"/2025-PROMO", false},
      {"/2025_promo", false},
      {"/-2025-promo", false},
      {"/\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x95-promo", false},  // full-width digits
      {"/Dashboard", false},
      {"/dashboards", false},
      {"/hey", true},
      {"/blog", false},
      {"/%64ashboard", false},  // percent-encoded letters are not the route
      {"/dashboard%2Fx", false},
      {"/dashboard;x", false},
      {"/dashboard?x", false},  // a path never holds a query; as text it is another segment
      {"/ dashboard", false},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE("path: " + path);
    EXPECT_EQ(is_app_route(path), expected);
  }
}

// ---- is_app_url ----------------------------------------------------------------------------

struct AppUrlCase {
  std::string address;
  bool expected;
};

// Parses each address and compares the answer. A fatal failure returns from this helper, so the
// later cases of that list are not run.
void expect_app_url_cases(const std::vector<AppUrlCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("address: " + c.address);
    auto url = shell::Url::parse(c.address);
    // A case that expects true does not take this way out; it fails on the assertion below. A case
    // that expects false can therefore pass by not parsing or by being judged foreign.
    if (!url.ok() && !c.expected) {
      continue;  // an address that does not parse is never navigated to
    }
    ASSERT_TRUE(url.ok()) << url.error().text;
    EXPECT_EQ(is_app_url(*url), c.expected);
  }
}

// An in-app page needs https, the service host and an app route together. The port, user info,
// query and fragment do not count, and the bare origin parses to the path "/", which is the home
// page.
TEST(IsAppUrl, ServicePagesByRoute) {
  const std::string origin = service_origin();
  const std::string host(service_host());
  expect_app_url_cases({
      {origin + "/pricing", true},
      {origin, true},
      {origin + "/", true},
      {origin + "/?tab=1", true},
      {origin + "/dashboard?x=1#y", true},
      {origin + "/2025-promo", true},
      {origin + ":8443/pricing", true},  // the port is not looked at
      {"https://user:secret@" + host + "/pricing", true},
      {"http://" + host + "/pricing", false},  // plain http is never in-app
      {"http://" + host + "/", false},
      {origin + "/blog", false},
      {origin + "/Dashboard", false},
      {origin + "/%64ashboard", false},
      {"ws://" + host + "/dashboard", false},
      {"wss://" + host + "/dashboard", false},
      {"ftp://" + host + "/dashboard", false},
      {"mailto:someone@" + host, false},
      {"tel:+15550100", false},
  });
}

// The scheme alone decides here: "anything/at/all" is neither the usual host nor a known route and
// is still in-app.
TEST(IsAppUrl, AppPageSchemeIsAlwaysInApp) {
  const std::string scheme(app_page_scheme());
  expect_app_url_cases({
      {scheme + "://localhost/index.html", true},
      {scheme + "://localhost/update.html", true},
      {scheme + "://anything/at/all?x#y", true},
      {upper_case(scheme) + "://localhost/index.html", true},  // the parser lower-cases schemes
  });
}

// The answer has to come from the parsed address, not from its text, and the table tests both
// directions. Text that contains the service host can name another site, and odd spellings can
// name the service: the parser drops the newline in "/pri\ncing" and reads backslashes as slashes
// in an https address. The blob: case matters because such a URL carries the origin of the address
// inside it, so comparing origins would not be enough.
TEST(IsAppUrl, HostileForms) {
  const std::string origin = service_origin();
  const std::string host(service_host());
  std::vector<AppUrlCase> cases = {
      // User-info tricks: the host is what follows the last "@" of the authority.
      {"https://" + host + "@elsewhere.example/pricing", false},
      {"https://" + host + ":443@elsewhere.example/pricing", false},
      {"https://elsewhere.example\\@" + host + "/pricing", false},  // "\" ends the authority
      {"https://elsewhere.example#@" + host + "/pricing", false},
      {"https://elsewhere.example?@" + host + "/pricing", false},
      {"https://elsewhere.example/" + host + "/pricing", false},
      {"https://" + host + ".elsewhere.example/pricing", false},
      {"https://elsewhere-" + host + "/pricing", false},
      {"https://" + host + "./pricing", false},  // a trailing dot is another host
      {"https://" + host + "../pricing", false},
      // Forms the parser normalises to the service host itself.
      {"https://" + upper_case(host) + "/pricing", true},
      {"HTTPS://" + host + "/pricing", true},
      {"https://" + host_with_first_byte_percent_encoded(host) + "/pricing", true},
      {"https://" + host.substr(0, 1) + "\t" + host.substr(1) + "/pricing", true},
      {"https://" + host + "/pri\ncing", true},
      {"https:" + host + "/pricing", true},
      {"https:\\\\" + host + "\\pricing", true},
      {"https://" + full_width(host) + "/pricing", true},   // IDNA maps full-width to ASCII
      {"https://" + host + "\xe3\x80\x82/pricing", false},  // ideographic full stop: "host."
      // Other schemes.
      {"javascript:location='" + origin + "/pricing'", false},
      {"data:text/html,<a href='" + origin + "/pricing'>x</a>", false},
      {"file:///" + host + "/pricing", false},
      {"file://" + host + "/pricing", false},
      {"blob:" + origin + "/0b8f6c4e-8c8a-4a43-9a54-3c2ad1c5f3b1", false},
      {"about:blank", false},
  };
  // Numeric hosts are addresses, never the service's name.
  const bool service_is_loopback_address = host == "127.0.0.1";
  cases.push_back({"https://0x7f.0.0.1/pricing", service_is_loopback_address});
  cases.push_back({"https://0x7f000001/pricing", service_is_loopback_address});
  cases.push_back({"https://2130706433/pricing", service_is_loopback_address});
  cases.push_back({"https://[::1]/pricing", false});
  if (const auto look_alike = host_with_cyrillic_look_alike(host)) {
    cases.push_back({"https://" + *look_alike + "/pricing", false});
  }
  expect_app_url_cases(cases);
}

}  // namespace
}  // namespace pellora
