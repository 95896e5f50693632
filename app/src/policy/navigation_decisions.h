#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/url.h"
#include "shell/window_options.h"

namespace pellora {

// What the navigation handler does with one navigation.
struct NavigationDecision {
  bool allow = false;
  bool open_externally = false;  // hand the address to the system opener first
  friend bool operator==(const NavigationDecision&, const NavigationDecision&) = default;
};

// The navigation policy by scheme and frame: blob, data, the app page scheme and about load;
// mailto goes to the system opener and is refused; https loads when in-app or not known to be a
// top-level navigation, else goes to the system opener and is refused; http loads only when not
// known to be top-level and is never opened; everything else is refused. Only MainFrame is a
// top-level navigation: SubFrame and Unknown both decide as a frame inside the page.
NavigationDecision decide_navigation(const shell::Url& url, shell::FrameKind frame);

// What the new-window handler does besides refusing the new window.
enum class NewWindowAction {
  load_in_same_window,  // an in-app address: the asking window loads it
  open_externally,      // tel, http, https, mailto: the system opener
  nothing,
};
NewWindowAction decide_new_window(const shell::Url& url);

// What the page-load guard does with a top-level page that began to load.
struct PageLoadActions {
  bool open_externally = false;    // https only
  bool return_to_service = false;  // run `page_load_guard_script` in the page
  friend bool operator==(const PageLoadActions&, const PageLoadActions&) = default;
};

// A foreign http(s) page that started loading in a service window: https addresses go to the
// system opener, and the window goes back (or to the service's home page). Everything else,
// and every Finished event, needs nothing.
PageLoadActions decide_page_load(const shell::Url& url, shell::PageLoadKind event);

// "history.length > 1 ? history.back() : location.replace('<service origin>')".
std::string page_load_guard_script();

// The file to show after a download finished: none when it failed; else the path the event
// reports, or, when it reports none, the destination recorded when the download was requested.
std::optional<std::string> download_path_to_reveal(bool succeeded,
                                                   const std::optional<std::string>& reported_path,
                                                   const std::optional<std::string>& recorded);

// The standard-error line when the system opener fails: "could not open <url>: <error>".
std::string open_failure_line(std::string_view url, std::string_view error_text);

}  // namespace pellora
