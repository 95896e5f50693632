#pragma once

#include <string>

namespace shell::gtk {

// Sets a certificate authority (PEM text) that the GTK backend trusts for https besides the
// system's store; call before the application is built. An empty text trusts the system's
// store alone (the default). A text that is not a certificate makes the backend fail to start.
void set_extra_trusted_authority(std::string ca_pem);

}  // namespace shell::gtk
