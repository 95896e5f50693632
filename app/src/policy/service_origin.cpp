/*
 * Derives host and https origin from one build constant, so they always agree.
 */
#include "policy/service_origin.h"

#include "pellora/build_config.h"

namespace pellora {

std::string_view service_host() {
  return build::kServiceHost;
}

std::string service_origin() {
  return "https://" + std::string(build::kServiceHost);
}

}  // namespace pellora
