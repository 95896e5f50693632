#pragma once

#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <vector>

#include "gtk/gtk_util.h"
#include "shell/result.h"

namespace shell::gtk {

// An extra certificate authority the application trusts besides the system's store. The web
// engine verifies with the system store only; when it reports a certificate it could not
// verify, this checks the certificate against the extra authority and the address's host, and
// only a certificate that passes both is allowed, for that host alone.
//
// The application's own trust reads the authority from its PEM text when it is first needed,
// not when the application starts: reading it loads the TLS library, which nothing on the way
// to the first window needs.
class ExtraTrust {
 public:
  // Nothing is trusted beyond the system store when `ca_pem` is empty. Reads the authority now;
  // an error when the text is not a certificate.
  static Result<ExtraTrust> from_pem(const std::string& ca_pem);
  // The same trust, reading the authority when it is first needed; a text that is not a
  // certificate ends the process then, with its message.
  static ExtraTrust read_when_needed(std::string ca_pem);
  ExtraTrust() = default;

  [[nodiscard]] bool empty() const { return ca_pem_.empty(); }

  // Whether `certificate`, presented for `address`, chains to the extra authority and names
  // the address's host. Any other problem the engine reported (expiry, revocation) refuses.
  [[nodiscard]] bool verifies(GTlsCertificate* certificate, const std::string& address) const;

  // Checks the certificate each of `hosts` presents on port 443 against the extra authority
  // now, without waiting, and allows it for that host in `context` when it passes, so that
  // the host's first page is loaded at once instead of failing once and loading again. A host
  // that cannot be reached or whose certificate does not pass is left to the handlers below.
  void check_ahead(WebKitWebContext* context, const std::vector<std::string>& hosts);

  // Connects the handlers to `view`: a top-level load that failed on a certificate the extra
  // authority vouches for is allowed for its host and loaded again; a resource that failed the
  // same way gets its host allowed and the page reloaded, once per host.
  void watch(WebKitWebView* view);

 private:
  static gboolean on_load_failed(WebKitWebView* view, char* failing_uri,
                                 GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                 gpointer self);
  static void on_resource(WebKitWebView* view, WebKitWebResource* resource,
                          WebKitURIRequest* request, gpointer self);
  static void on_resource_failed(WebKitWebResource* resource, GTlsCertificate* certificate,
                                 GTlsCertificateFlags errors, gpointer view);
  bool allow(WebKitWebView* view, GTlsCertificate* certificate, const std::string& address);
  // Reads the authority from the PEM text.
  Result<void> read_authority() const;
  // The authority, read on the first call; only when not empty().
  const std::shared_ptr<GTlsCertificate>& authority() const;

  std::string ca_pem_;
  mutable std::shared_ptr<GTlsCertificate> authority_;
  std::shared_ptr<std::set<std::string>> allowed_hosts_ = std::make_shared<std::set<std::string>>();
};

// The host of an absolute address, or "" when it has none.
std::string host_of(const std::string& address);

}  // namespace shell::gtk
