/*
 * Hands requests for the app page scheme on a WebKit context to a C++ page server. One
 * heap-allocated SchemeServer carries the two callbacks and travels through WebKit as the user
 * data of each request. The view test runs first, so the page server sees paths only from accepted
 * views, and both outcomes leave through the same response builder.
 */
#include "gtk/gtk_page_scheme.h"

#include <string>
#include <utility>
#include <vector>

#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

struct SchemeServer {
  PageServer serve;
  OwnViewTest is_own_view;
};

void release_server(gpointer server) {
  delete static_cast<SchemeServer*>(server);
}

void answer(WebKitURISchemeRequest* request, const PageResponse& page) {
  const auto length = static_cast<gint64>(page.body.size());
  // g_bytes_new copies the body, so `page` may be a temporary that is gone before WebKit has read
  // the stream.
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page.media_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* server = static_cast<const SchemeServer*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // The null test has to come first: a request without a view is refused without calling
  // is_own_view.
  if (view == nullptr || !server->is_own_view(view)) {
    const std::string text = "Forbidden";
    answer(request, PageResponse{403, "text/plain; charset=utf-8",
                                 std::vector<std::uint8_t>(text.begin(), text.end())});
    return;
  }
  answer(request, server->serve(text_or_empty(webkit_uri_scheme_request_get_path(request))));
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, PageServer serve_page,
                          OwnViewTest is_own_view) {
  const std::string scheme(kAppPageScheme);
  auto* server = new SchemeServer{std::move(serve_page), std::move(is_own_view)};
  // WebKit owns `server` from here and frees it through release_server.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve, server, &release_server);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::gtk
