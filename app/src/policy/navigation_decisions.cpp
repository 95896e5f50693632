#include "policy/navigation_decisions.h"

#include <string>

#include "policy/service_origin.h"
#include "policy/url_policy.h"

namespace pellora {

NavigationDecision decide_navigation(const shell::Url& url, shell::FrameKind frame) {
  const std::string& scheme = url.scheme();
  const bool top_level = frame == shell::FrameKind::MainFrame;
  if (scheme == "blob" || scheme == "data" || scheme == app_page_scheme() || scheme == "about") {
    return {.allow = true};
  }
  if (scheme == "mailto") {
    return {.allow = false, .open_externally = true};
  }
  if (scheme == "https") {
    if (is_app_url(url) || !top_level) {
      return {.allow = true};
    }
    return {.allow = false, .open_externally = true};
  }
  if (scheme == "http") {
    return {.allow = !top_level};
  }
  return {.allow = false};
}

NewWindowAction decide_new_window(const shell::Url& url) {
  if (is_app_url(url)) {
    return NewWindowAction::load_in_same_window;
  }
  const std::string& scheme = url.scheme();
  if (scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "mailto") {
    return NewWindowAction::open_externally;
  }
  return NewWindowAction::nothing;
}

PageLoadActions decide_page_load(const shell::Url& url, shell::PageLoadKind event) {
  if (event == shell::PageLoadKind::Finished || is_app_url(url)) {
    return {};
  }
  const std::string& scheme = url.scheme();
  if (scheme != "http" && scheme != "https") {
    return {};
  }
  return {.open_externally = scheme == "https", .return_to_service = true};
}

std::string page_load_guard_script() {
  return "history.length > 1 ? history.back() : location.replace('" + service_origin() + "')";
}

std::optional<std::string> download_path_to_reveal(bool succeeded,
                                                   const std::optional<std::string>& reported_path,
                                                   const std::optional<std::string>& recorded) {
  if (!succeeded) {
    return std::nullopt;
  }
  return reported_path ? reported_path : recorded;
}

std::string open_failure_line(std::string_view url, std::string_view error_text) {
  return "could not open " + std::string(url) + ": " + std::string(error_text);
}

}  // namespace pellora
