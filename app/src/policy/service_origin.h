#pragma once

#include <string>
#include <string_view>

namespace pellora {

// The host of the service origin, fixed when the program is built (lower case, no port).
std::string_view service_host();

// "https://" followed by the service host: no port, no path, no trailing slash. A fresh copy.
std::string service_origin();

}  // namespace pellora
