/*
 * Lets pages load from hosts whose certificate is vouched for by one extra authority, in addition
 * to the engine's system store. Two routes lead to the same allowance in the web context: a
 * handshake with a host before its first page, and signal handlers that react to a failed page or
 * resource. Both check against an authority that is parsed from PEM text and then cached. The
 * handlers keep plain pointers to the trust and the view, so the trust has to stay at its address
 * while a watched view can still emit signals. With empty PEM text neither route does anything.
 */
#include "gtk/tls_trust.h"

#include <utility>

namespace shell::gtk {
namespace {

// What a web view's resource handlers need: the trust (which outlives every web view) and
// the view whose page is reloaded.
struct Watch {
  ExtraTrust* trust;
  WebKitWebView* view;
};

void release_watch(gpointer watch, GClosure* /*closure*/) {
  delete static_cast<Watch*>(watch);
}

// One check ahead of the first page: the connection's handshake offers the host's
// certificate, which is allowed for the host when the authority vouches for it.
struct AheadCheck {
  // Shared ownership keeps the authority and the context alive until the last connection of the
  // check is gone, whatever happens to the ExtraTrust that started it.
  std::shared_ptr<GTlsCertificate> authority;
  std::shared_ptr<WebKitWebContext> context;
  std::string host;
};

void release_check(gpointer check, GClosure* /*closure*/) {
  delete static_cast<AheadCheck*>(check);
}

// GIO emits accept-certificate only for a certificate its own validation turned down, so a host
// the system store already accepts never gets here. TRUE lets the handshake go on, FALSE ends it.
gboolean on_ahead_certificate(GTlsConnection* /*connection*/, GTlsCertificate* certificate,
                              GTlsCertificateFlags /*errors*/, gpointer data) {
  const auto* check = static_cast<const AheadCheck*>(data);
  GObjectPtr<GSocketConnectable> identity(g_network_address_new(check->host.c_str(), 443));
  // The result is a set of problem flags. Zero means the chain, the host name and the validity
  // dates all passed.
  if (g_tls_certificate_verify(certificate, identity.get(), check->authority.get()) != 0) {
    return FALSE;
  }
  webkit_web_context_allow_tls_certificate_for_host(check->context.get(), certificate,
                                                    check->host.c_str());
  return TRUE;
}

void on_ahead_event(GSocketClient* /*client*/, GSocketClientEvent event,
                    GSocketConnectable* /*connectable*/, GIOStream* connection, gpointer data) {
  // This event comes just before the handshake, with the TLS connection already made, so a handler
  // connected here is in place when the certificate arrives.
  if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CONNECTION(connection)) {
    const auto* check = static_cast<const AheadCheck*>(data);
    // The connection gets its own copy because its closure and the client's closure each delete
    // their data, at different times.
    g_signal_connect_data(connection, "accept-certificate", G_CALLBACK(&on_ahead_certificate),
                          new AheadCheck(*check), &release_check, GConnectFlags{});
  }
}

// Ends one check. The handshake was all that was wanted, so an open connection is closed unused,
// and a failure is dropped without a report. The last unref gives up the reference check_ahead
// left with the pending connect.
void on_ahead_connected(GObject* client, GAsyncResult* result, gpointer /*data*/) {
  GSocketConnection* connection =
      g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(client), result, nullptr);
  if (connection != nullptr) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  g_object_unref(client);
}

}  // namespace

// The port is not part of the result, so addresses that differ only in port give the same host.
std::string host_of(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) {
    return {};
  }
  std::string host = text_or_empty(g_uri_get_host(uri));
  g_uri_unref(uri);
  return host;
}

// Forces the read at once, so that a bad text comes back as an error here instead of ending the
// process later in authority().
Result<ExtraTrust> ExtraTrust::from_pem(const std::string& ca_pem) {
  ExtraTrust trust = read_when_needed(ca_pem);
  if (!trust.empty()) {
    auto read = trust.read_authority();
    if (!read) {
      return read.error();
    }
  }
  return trust;
}

ExtraTrust ExtraTrust::read_when_needed(std::string ca_pem) {
  ExtraTrust trust;
  trust.ca_pem_ = std::move(ca_pem);
  return trust;
}

Result<void> ExtraTrust::read_authority() const {
  GError* raw_error = nullptr;
  GTlsCertificate* authority = g_tls_certificate_new_from_pem(
      ca_pem_.c_str(), static_cast<gssize>(ca_pem_.size()), &raw_error);
  GErrorPtr error(raw_error);
  if (authority == nullptr) {
    return Error{"the extra certificate authority could not be read: " +
                 error_text(error.get(), "not a PEM certificate")};
  }
  // Takes over the reference returned by the constructor call, so no extra ref is needed. The
  // member is mutable because const methods fill it on first use.
  authority_ =
      std::shared_ptr<GTlsCertificate>(authority, [](GTlsCertificate* c) { g_object_unref(c); });
  return {};
}

const std::shared_ptr<GTlsCertificate>& ExtraTrust::authority() const {
  if (authority_ == nullptr) {
    if (auto read = read_authority(); !read) {
      fatal(read.error().text);
    }
  }
  return authority_;
}

// Only https and wss addresses can pass. The certificate is checked against the host and the
// address's port, or 443 when the address names none (GUri then reports -1).
bool ExtraTrust::verifies(GTlsCertificate* certificate, const std::string& address) const {
  if (empty() || certificate == nullptr) {
    return false;
  }
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) {
    return false;
  }
  const bool secure = g_strcmp0(g_uri_get_scheme(uri), "https") == 0 ||
                      g_strcmp0(g_uri_get_scheme(uri), "wss") == 0;
  const std::string host = text_or_empty(g_uri_get_host(uri));
  const int port = g_uri_get_port(uri);
  // The scheme and host strings belong to the URI, so they are compared or copied before it is
  // released.
  g_uri_unref(uri);
  if (!secure || host.empty()) {
    return false;
  }
  GObjectPtr<GSocketConnectable> identity(
      g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443)));
  const GTlsCertificateFlags problems =
      g_tls_certificate_verify(certificate, identity.get(), authority().get());
  return problems == 0;
}

// True only when the host was not in the set before, which is what limits page reloads. The set
// sits behind a shared pointer, so copies of this trust count hosts together.
bool ExtraTrust::allow(WebKitWebView* view, GTlsCertificate* certificate,
                       const std::string& address) {
  if (!verifies(certificate, address)) {
    return false;
  }
  const std::string host = host_of(address);
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                    host.c_str());
  return allowed_hosts_->insert(host).second;
}

void ExtraTrust::check_ahead(WebKitWebContext* context, const std::vector<std::string>& hosts) {
  if (empty()) {
    return;
  }
  const std::shared_ptr<WebKitWebContext> shared_context(
      WEBKIT_WEB_CONTEXT(g_object_ref(context)), [](WebKitWebContext* c) { g_object_unref(c); });
  for (const std::string& host : hosts) {
    // This reference has no owner in this scope. It is carried by the pending connect and released
    // in on_ahead_connected, which runs on success and failure alike.
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_tls(client, TRUE);
    // In seconds; it keeps an unresponsive host from holding the client and its check
    // indefinitely.
    g_socket_client_set_timeout(client, 10);
    g_signal_connect_data(client, "event", G_CALLBACK(&on_ahead_event),
                          new AheadCheck{authority(), shared_context, host}, &release_check,
                          GConnectFlags{});
    g_socket_client_connect_to_host_async(client, host.c_str(), 443, nullptr, &on_ahead_connected,
                                          nullptr);
  }
}

void ExtraTrust::watch(WebKitWebView* view) {
  if (empty()) {
    return;
  }
  connect_signal(view, "load-failed-with-tls-errors", &ExtraTrust::on_load_failed, this);
  // The Watch belongs to this connection. The handlers on_resource adds for single resources only
  // borrow it.
  connect_signal_owned(view, "resource-load-started", &ExtraTrust::on_resource,
                       new Watch{this, view}, &release_watch);
}

gboolean ExtraTrust::on_load_failed(WebKitWebView* view, char* failing_uri,
                                    GTlsCertificate* certificate, GTlsCertificateFlags /*errors*/,
                                    gpointer self) {
  auto* trust = static_cast<ExtraTrust*>(self);
  const std::string address = text_or_empty(failing_uri);
  if (!trust->verifies(certificate, address)) {
    return FALSE;  // the engine shows its own error page
  }
  // The answer is ignored on purpose: a failed top-level load is tried again even when its host
  // was allowed earlier.
  trust->allow(view, certificate, address);
  webkit_web_view_load_uri(view, address.c_str());
  return TRUE;
}

void ExtraTrust::on_resource(WebKitWebView* /*view*/, WebKitWebResource* resource,
                             WebKitURIRequest* /*request*/, gpointer watch) {
  connect_signal(resource, "failed-with-tls-errors", &ExtraTrust::on_resource_failed, watch);
}

void ExtraTrust::on_resource_failed(WebKitWebResource* resource, GTlsCertificate* certificate,
                                    GTlsCertificateFlags /*errors*/, gpointer data) {
  const auto* watch = static_cast<const Watch*>(data);
  const std::string address = text_or_empty(webkit_web_resource_get_uri(resource));
  if (watch->trust->allow(watch->view, certificate, address)) {
    // The page met the certificate in a resource it has already given up on; it runs again
    // now that the host is trusted. Each host is allowed once, so this happens once per host.
    webkit_web_view_reload(watch->view);
  }
}

}  // namespace shell::gtk
