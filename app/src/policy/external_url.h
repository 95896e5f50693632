#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/url.h"

namespace pellora {

// The hosts that a page may have opened in the default browser with any path, query and
// fragment: the payment provider's checkout, billing and purchase hosts and the app store's
// host, in this order. Compared exactly with the parsed host (lower case).
inline constexpr std::array<std::string_view, 4> external_hosts = {
    "checkout.payments.example",
    "billing.payments.example",
    "buy.payments.example",
    "apps.appstore.example",
};

// The service origin followed by "/downloads/Pellora-for-Mac.dmg": the one address on the
// service host that `validate_external_url` accepts.
std::string installer_download_url();

// The check of an address that a page or the updater asks to open in the default browser. The
// text is trimmed of Unicode white space at both ends and parsed; an accepted address is an
// https URL without user name, password or port whose host is one of `external_hosts`, or
// exactly `installer_download_url`. The result is the parsed URL (the parser's normal form);
// a refusal is one of four error texts for the page. Pure; any thread.
shell::Result<shell::Url> validate_external_url(std::string_view text);

}  // namespace pellora
