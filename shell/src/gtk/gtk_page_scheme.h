#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "shell/page_scheme.h"

namespace shell::gtk {

// Answers one request of the app page scheme by its absolute path. Any thread.
using PageServer = std::function<PageResponse(std::string_view path)>;
// Whether a web view is one of the application's own.
using OwnViewTest = std::function<bool(WebKitWebView*)>;

// Serves the built-in pages on `context` under the app page scheme, to the application's own
// web views only (others get 403). The scheme counts as secure and CORS-enabled, so its pages
// may fetch https addresses.
void register_page_scheme(WebKitWebContext* context, PageServer serve, OwnViewTest is_own_view);

}  // namespace shell::gtk
