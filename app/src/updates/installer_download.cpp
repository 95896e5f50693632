#include "updates/installer_download.h"

#include <cstdio>
#include <string>

#include "policy/external_url.h"

namespace pellora {

shell::Result<void> open_installer_download(const shell::AppHandle& app) {
  const auto address = validate_external_url(installer_download_url());
  if (!address.ok()) {
    return address.error();
  }
  const std::string href = address->href();
  std::fprintf(stderr, "[pellora] opening the installer download: %s\n", href.c_str());
  std::fflush(stderr);
  return app.open_url(href);
}

}  // namespace pellora
