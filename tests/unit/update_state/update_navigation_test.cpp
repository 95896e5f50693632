/*
 * Runs allow_update_navigation over a table of URLs and expects true for the app and about schemes
 * alone. Near misses such as "apps", "ap" and "abou" make sure the whole scheme is compared, not a
 * prefix of it. A matching word elsewhere does not help: "app" as part of a host, or an app URL
 * wrapped in blob:, is still refused.
 */
#include "updates/update_navigation.h"

#include <gtest/gtest.h>

namespace pellora {
namespace {

TEST(UpdateNavigation, OnlyTheAppPageSchemeAndAboutAreAllowed) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"app://localhost/update.html", true},
      {"app://localhost/index.html?start=x#y", true},
      {"APP://localhost/update.html", true},  // the parser writes schemes in lower case
      {"about:blank", true},
      {"about:srcdoc", true},
      {"https://localhost/dashboard", false},
      {"https://localhost/downloads/Pellora-for-Mac.dmg", false},
      {"http://localhost/update.html", false},
      {"https://app.localhost/", false},
      {"apps://localhost/update.html", false},
      {"ap://localhost/update.html", false},
      {"aboutx:blank", false},
      {"abou:blank", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>hi</p>", false},
      {"javascript:alert(1)", false},
      {"blob:app://localhost/1234", false},
      {"mailto:help@example.com", false},
      {"tel:+15551234", false},
      {"", false},
      {"update.html", false},  // relative: no scheme at all
      {"://", false},
  };
  for (const auto& c : cases) {
    // The URL is printed on failure because the rows have no names.
    EXPECT_EQ(allow_update_navigation(c.url), c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace pellora
