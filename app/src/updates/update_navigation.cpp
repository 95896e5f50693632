#include "updates/update_navigation.h"

#include <string>

#include "shell/page_scheme.h"
#include "shell/url.h"

namespace pellora {

bool allow_update_navigation(std::string_view url) {
  const auto parsed = shell::Url::parse(url);
  if (!parsed.ok()) {
    return false;
  }
  const std::string& scheme = parsed->scheme();
  return scheme == shell::kAppPageScheme || scheme == "about";
}

void deny_update_new_window(std::string_view url) {
  // The progress page has no links of its own; whatever asks for a window is dropped.
  (void)url;
}

bool update_navigation_entry(const shell::Window& window, const shell::NavigationRequest& request) {
  (void)window;
  return allow_update_navigation(request.url);
}

void update_new_window_entry(const shell::Window& window, const shell::NewWindowRequest& request) {
  (void)window;
  deny_update_new_window(request.url);
}

}  // namespace pellora
