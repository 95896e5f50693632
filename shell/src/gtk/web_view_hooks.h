#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace shell::gtk {

// What is known about the frame a navigation targets.
enum class NavigationFrame { unknown, main, sub };

// The program's handlers for one web view, called on the main thread.
struct WebViewHooks {
  // Allow (true) or refuse a navigation to the address.
  std::function<bool(const std::string& address, NavigationFrame frame)> navigation;
  // A request for a new window; it is always refused after the call.
  std::function<void(const std::string& address)> new_window;
  // A page began (finished == false) or finished loading.
  std::function<void(bool finished, const std::string& address)> page_load;
  // A download is about to be saved at `destination` (which the handler may change).
  std::function<bool(const std::string& address, std::string& destination)> download_requested;
  std::function<void(const std::string& address, const std::optional<std::string>& saved_path,
                     bool succeeded)>
      download_finished;
};

// Connects the navigation, new-window and page-load handlers to `view`.
//
// The engine's navigation decision cannot tell the top-level frame from a sub-frame; its
// response decision can. So an http(s) navigation is decided when its response arrives (after
// redirects, with the final address, told main or sub exactly), and every other scheme is
// decided at the navigation itself (frame unknown). A top-level http(s) load that fails before
// any response is decided when it fails, as a top-level navigation; when the handler refuses
// it, no error page replaces the window's page. Each navigation reaches the handler once.
// Because a top-level page may be refused at its response, "started" is reported when the
// page is committed (it really began to show), and "finished" only after a reported start.
void attach_web_view_hooks(WebKitWebView* view, std::shared_ptr<WebViewHooks> hooks);

// Connects download handling on `context`; `hooks_of` finds the hooks of a download's web
// view (none for views that are not the application's: those downloads are cancelled).
void attach_download_hooks(WebKitWebContext* context,
                           std::function<std::shared_ptr<WebViewHooks>(WebKitWebView*)> hooks_of);

// Whether the address's scheme is http or https (the schemes decided at their response).
bool decided_at_response(const std::string& address);

}  // namespace shell::gtk
